/*
 * Builds a font from JUCE's default sans-serif name, the given height and a style flag.
 */
#include "ui/UiFont.h"

namespace corvane::ui {

juce::Font uiFont(float height, bool bold) {
  return juce::Font(juce::FontOptions(juce::Font::getDefaultSansSerifFontName(), height,
                                      bold ? juce::Font::bold : juce::Font::plain));
}

}  // namespace corvane::ui
