#pragma once
// The editor's one look-and-feel: a dark olive colour scheme for the framework's own widgets, and the
// hardware drawing of buttons (lamp buttons, icon plates, hardware switches), combo boxes, linear
// sliders and rotary knobs. Which drawing a widget gets is chosen by the component properties of
// ui/ComponentProperties.h; every geometry and colour decision comes from the pure functions beside
// this file, so the painters here only draw.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>

#include "ui/CachedLayer.h"

namespace corvane::ui {

class CorvaneLookAndFeel : public juce::LookAndFeel_V4 {
 public:
  /** One entry of the colour scheme the constructor installs over the framework's dark scheme. */
  struct SchemeColour {
    const char* name;  // the framework's id name, e.g. "Label::textColourId"
    int id;
    juce::uint32 argb;
  };
  static const std::array<SchemeColour, 16> kScheme;

  CorvaneLookAndFeel();
  ~CorvaneLookAndFeel() override;

  void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                            bool highlighted, bool down) override;
  void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
  void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                    int buttonH, juce::ComboBox& box) override;
  juce::Font getComboBoxFont(juce::ComboBox& box) override;
  void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                        float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
  void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                        float endAngle, juce::Slider& slider) override;
  juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

  /** Draws a button carrying "hwswitch" as panel hardware: a two-position toggle, the horizontal
      OFF/SOFT/HARD lever or the vertical lever with its legend column, caption and lamp included. */
  void drawHardwareSwitch(juce::Graphics& g, juce::Button& button, bool highlighted);

  /** The chrome light of levers and pivot blocks over `r`, top to bottom; flipped turns it upside
      down so that the bright band follows a lever thrown up. */
  [[nodiscard]] static juce::ColourGradient chromeFlipped(juce::Rectangle<float> r, bool flipped);

  /** The combo box's body at a given activity (pointer over it, or keyboard focus inside it);
      `drawComboBox` decides the activity from the box. */
  void drawComboBoxBody(juce::Graphics& g, int width, int height, bool active);

 private:
  /** A window resized by dragging passes many knob sizes; the faces of sizes no longer shown are
      dropped together once this many are held. */
  static constexpr std::size_t kMaximumKnobFaces = 32;
  /** The knob faces (all of a knob that does not move with its value) by size, style and rotary
      range; knobs of one size and style share one. */
  std::map<juce::String, CachedLayer> knobFaces;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneLookAndFeel)
};

}  // namespace corvane::ui
