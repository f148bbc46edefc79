#pragma once
// The editor's control for one continuous parameter: a caption, a slider bound to the parameter,
// a help text looked up by the parameter's id, the automatic switch-on of the effect's enable
// switch (its partner) and a value box shown over the knob while it is handled or pinned.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace corvane::ui {

/** The help text for a parameter id, or `label` followed by " control" for an id without one. */
[[nodiscard]] juce::String controlTipFor(const juce::String& parameterId, const juce::String& label);

/** Every help text by parameter id, the layout's parameters and a few ids it does not define. */
[[nodiscard]] const std::map<juce::String, const char*>& controlTips();

/** The id of the switch that enables the effect an amount parameter drives, or an empty text. */
[[nodiscard]] juce::String partnerEnableParameterId(const juce::String& parameterId);

/** Every amount parameter that has a partner, with the partner's id. */
[[nodiscard]] const std::map<juce::String, juce::String>& partnerEnableParameterIds();

/** Paints a slotted screw head centred on (centreX, centreY), its slot at `slotAngle` radians. */
void drawScrew(juce::Graphics& g, float centreX, float centreY, float radius, float slotAngle);

/** Turns the partner switch on, inside one change gesture, once its amount is above 0; a partner
    that is on, or missing from the tree, is left alone, and it is never switched off. */
void switchPartnerOn(juce::AudioProcessorValueTreeState& state, const juce::String& partnerId, double amount);

class ParameterKnob : public juce::Component {
 public:
  enum class Style { rotary = 0, hero = 1, linearHorizontal = 2, linearVertical = 3 };

  struct Layout {
    juce::Rectangle<int> caption, slider;
  };
  /** Where caption and slider go in a knob `width` x `height` px of a style. */
  [[nodiscard]] static Layout layoutFor(Style style, int width, int height);
  /** The value box's font height; the linear styles have no box. */
  [[nodiscard]] static float valueBoxFontHeight(Style style);
  /** The pill the value text is drawn in, centred on the slider's bounds. */
  [[nodiscard]] static juce::Rectangle<float> valueBoxBounds(juce::Rectangle<int> sliderBounds, float fontHeight);

  ParameterKnob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::String label,
                juce::String suffix, int decimals, Style style);
  ~ParameterKnob() override;

  /** Draws the knob body alone, without scale, track or value arc. */
  void setPlain(bool plain);
  /** Pins the value box shown or lets it show only while a button is held on the slider. */
  void setValueBoxVisible(bool visible);
  /** Draws the screwed plate behind the control and gives it its own help text and title. */
  void setPlateControl(const juce::String& title, const juce::String& helpText);

  [[nodiscard]] Style getStyle() const noexcept { return style; }
  [[nodiscard]] const juce::Label& getCaption() const noexcept { return caption; }
  [[nodiscard]] juce::Label& getCaption() noexcept { return caption; }
  [[nodiscard]] bool isValueBoxPinned() const noexcept { return valueBoxVisible; }
  /** Whether the value box is drawn now: a rotary style, and pinned or a button held on the slider. */
  [[nodiscard]] bool isValueBoxShown() const;
  /** The text the value box shows: the parameter's own text for the value, then the suffix. */
  [[nodiscard]] juce::String getValueText() const;

  void mouseDown(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;
  void mouseDoubleClick(const juce::MouseEvent& event) override;
  void paint(juce::Graphics& g) override;
  void paintOverChildren(juce::Graphics& g) override;
  void resized() override;

 private:
  // Declaration order matters: the attachment comes last so that it lets go of the slider first.
  Style style;
  bool drawPlate = false;
  juce::Label caption;

 public:
  /** The control itself; the editor sets look-and-feel properties on it. */
  juce::Slider slider;

 private:
  bool valueBoxVisible = false;

 public:
  /** When set, a double-click calls it instead of pinning or unpinning the value box. */
  std::function<void()> onDoubleClick;

 private:
  std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

  void removeSliderTextBox();

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterKnob)
};

}  // namespace corvane::ui
