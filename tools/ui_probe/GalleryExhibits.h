#pragma once
// Helpers for the look-and-feel's gallery pages: each exhibit is a real framework widget, given the
// look-and-feel, a size, states and component properties, painted onto the page with a label below.
#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <utility>

#include "tools/ui_probe/Gallery.h"
#include "ui/CorvaneLookAndFeel.h"

namespace corvane::probe {

/** The faceplate's olive, behind every exhibit. */
inline const juce::Colour kExhibitPanel{0xff3b4233};

using Properties = std::initializer_list<std::pair<const char*, juce::var>>;

/** A page of `width` × `height` filled with the panel colour and titled. */
inline juce::Image exhibitPage(int width, int height, const juce::String& title) {
  juce::Image image(juce::Image::ARGB, width, height, true);
  juce::Graphics g(image);
  g.fillAll(kExhibitPanel);
  caption(g, title, 8, 4, width - 16);
  return image;
}

/** Paints `component` with its top-left at (x, y) and writes `label` under it. */
inline void exhibit(juce::Graphics& g, juce::Component& component, int x, int y, const juce::String& label) {
  {
    const juce::Graphics::ScopedSaveState saved(g);
    g.setOrigin(x, y);
    g.reduceClipRegion(component.getLocalBounds());
    component.paintEntireComponent(g, false);
  }
  caption(g, label, x, y + component.getHeight() + 3, std::max(component.getWidth(), 120));
}

struct ButtonExhibit {
  juce::String text;
  int width = 60, height = 30;
  bool on = false;
  juce::Button::ButtonState state = juce::Button::buttonNormal;  // over: hovered; down: pressed
  Properties properties = {};
};

/** A text button drawn by `lookAndFeel` as `spec` describes, painted at (x, y). */
inline void drawButton(juce::Graphics& g, ui::CorvaneLookAndFeel& lookAndFeel, const ButtonExhibit& spec, int x, int y,
                       const juce::String& label) {
  juce::TextButton button(spec.text);
  button.setLookAndFeel(&lookAndFeel);
  button.setSize(spec.width, spec.height);
  button.setToggleState(spec.on, juce::dontSendNotification);
  for (const auto& [name, value] : spec.properties) button.getProperties().set(name, value);
  button.setState(spec.state);
  exhibit(g, button, x, y, label);
  button.setLookAndFeel(nullptr);
}

/** A rotary slider of the framework's default angles at `value` (0…1), painted at (x, y). */
inline void drawKnob(juce::Graphics& g, ui::CorvaneLookAndFeel& lookAndFeel, int width, int height, double value,
                     Properties properties, int x, int y, const juce::String& label) {
  juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
  slider.setLookAndFeel(&lookAndFeel);
  slider.setRange(0.0, 1.0);
  slider.setValue(value, juce::dontSendNotification);
  for (const auto& [name, v] : properties) slider.getProperties().set(name, v);
  slider.setSize(width, height);
  exhibit(g, slider, x, y, label);
  slider.setLookAndFeel(nullptr);
}

/** UTF-8 text: the framework asserts on non-ASCII characters in a plain C string. */
inline juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

}  // namespace corvane::probe
