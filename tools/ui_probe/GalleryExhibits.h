#pragma once
// Helpers for the look-and-feel's gallery pages: each exhibit is a real framework widget, given the
// look-and-feel, a size, states and component properties, painted onto the page with a label below.
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

#include "tools/ui_probe/Gallery.h"
#include "ui/CorvaneLookAndFeel.h"

namespace corvane::probe {

/** UTF-8 text: the framework asserts on non-ASCII characters in a plain C string. */
inline juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

/** The faceplate's olive, behind every exhibit. */
inline const juce::Colour kExhibitPanel{0xff3b4233};

using Properties = std::vector<std::pair<const char*, juce::var>>;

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
  caption(g, label, x, y + component.getHeight() + 3, std::max(component.getWidth(), 160));
}

struct ButtonExhibit {
  juce::String text;
  int width = 60, height = 30;
  bool on = false;
  juce::Button::ButtonState state = juce::Button::buttonNormal;  // over: hovered; down: pressed
  Properties properties = {};
};

/** A text button drawn by `lookAndFeel` as `shown` describes, painted at (x, y). */
inline void drawButton(juce::Graphics& g, ui::CorvaneLookAndFeel& lookAndFeel, const ButtonExhibit& shown, int x, int y,
                       const juce::String& label) {
  juce::TextButton button(shown.text);
  button.setLookAndFeel(&lookAndFeel);
  button.setSize(shown.width, shown.height);
  button.setToggleState(shown.on, juce::dontSendNotification);
  for (const auto& [name, value] : shown.properties) button.getProperties().set(name, value);
  button.setState(shown.state);
  exhibit(g, button, x, y, label);
  button.setLookAndFeel(nullptr);
}

/** A slider of `style` (rotary ones at the framework's default angles) at `value` (0…1), painted at
    (x, y). */
inline void drawSlider(juce::Graphics& g, ui::CorvaneLookAndFeel& lookAndFeel, juce::Slider::SliderStyle style,
                       int width, int height, double value, Properties properties, int x, int y,
                       const juce::String& label) {
  juce::Slider slider(style, juce::Slider::NoTextBox);
  slider.setLookAndFeel(&lookAndFeel);
  slider.setRange(0.0, 1.0);
  slider.setValue(value, juce::dontSendNotification);
  for (const auto& [name, v] : properties) slider.getProperties().set(name, v);
  slider.setSize(width, height);
  exhibit(g, slider, x, y, label);
  slider.setLookAndFeel(nullptr);
}

/** A rotary knob: a rotary slider dragged either way, as the editor's knobs are. */
inline void drawKnob(juce::Graphics& g, ui::CorvaneLookAndFeel& lookAndFeel, int width, int height, double value,
                     Properties properties, int x, int y, const juce::String& label) {
  drawSlider(g, lookAndFeel, juce::Slider::RotaryHorizontalVerticalDrag, width, height, value, properties, x, y, label);
}

/** A button state shown on a gallery page. */
struct ExhibitState {
  const char* name;
  bool on;
  juce::Button::ButtonState state;  // over: hovered; down: pressed
};

/** A button's caption (UTF-8) and size on a gallery page. */
struct ExhibitSize {
  const char* text;
  int width, height;
};

/** One row of buttons per size, one column per state, from y = 28 down; `propertiesOf(row, column)`
    gives each button's properties and `suffix(row)` ends its label. */
template <typename PropertiesOf, typename Suffix>
void drawButtonGrid(juce::Graphics& g, ui::CorvaneLookAndFeel& lookAndFeel, const std::vector<ExhibitSize>& sizes,
                    const std::vector<ExhibitState>& states, int columnWidth, int rowHeight, PropertiesOf propertiesOf,
                    Suffix suffix) {
  for (size_t row = 0; row < sizes.size(); ++row) {
    const auto& size = sizes[row];
    for (size_t column = 0; column < states.size(); ++column) {
      const auto& s = states[column];
      drawButton(g, lookAndFeel, {utf8(size.text), size.width, size.height, s.on, s.state, propertiesOf(row, column)},
                 12 + static_cast<int>(column) * columnWidth, 28 + static_cast<int>(row) * rowHeight,
                 juce::String(s.name) + " " + juce::String(size.width) + "x" + juce::String(size.height) + suffix(row));
    }
  }
}

}  // namespace corvane::probe
