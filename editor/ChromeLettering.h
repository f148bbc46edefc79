#pragma once
// The faceplate's chrome lettering: bold glyph outlines, each tilted, swollen or shrunk and lifted
// or lowered a little in turn so the word looks embossed by hand, fitted into an area and painted
// in five passes (halo, drop shadow, dark edge, chrome, rim).
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace corvane::editor {

/** The fitted outlines of a lettering and the scale that fitted them. */
struct ChromeLettering {
  std::vector<juce::Path> outlines;  // one per glyph that has any ink, in the order of the text
  float scale = 0.0f;                // k: the smaller of the two ratios area ÷ (lettering + 10 margin)
};

/** Lays `text` out as chrome lettering fitted into `area`: the scale is the smaller of the width
    and the height ratio, the lettering starts 5·scale from area's left edge and is centred
    vertically. Empty for an empty text, an empty area or a text without ink (spaces only). */
[[nodiscard]] ChromeLettering layOutChromeLettering(juce::Rectangle<float> area, const juce::String& text);

/** Paints the lettering of `text` fitted into `area`, its halo in `haloColour` at a fixed low
    opacity. Draws nothing where layOutChromeLettering gives no outline, nor where the fitted
    lettering would be too small to read (LegibilityRules). */
void drawBubbleText(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour haloColour);

}  // namespace corvane::editor
