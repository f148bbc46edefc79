/*
 * Turns a text into separately distorted glyph outlines, fits them into an area and paints them in
 * stacked passes. layOutChromeLettering does the geometry and returns outlines already in the
 * area's coordinates, with the scale that put them there. drawBubbleText multiplies that scale
 * into its stroke widths and shadow offset, so the decoration keeps its proportion to the letters.
 * An empty outline list means there is nothing to draw.
 */
#include "editor/ChromeLettering.h"

#include <algorithm>

#include "editor/LegibilityRules.h"
#include "ui/UiFont.h"

namespace corvane::editor {

namespace {

// The glyphs are laid out large and scaled down, so that the small tilts and offsets below stay
// in proportion at every size the lettering is drawn.
constexpr float kLayoutHeight = 64.0f;
// Around the lettering, in layout units (5·k pixels once fitted): room for the halo, whose stroke
// reaches 4.75·k pixels beyond the outlines.
constexpr float kMargin = 5.0f;

// Only a line or curve segment counts as ink; bare moves and closes enclose nothing to paint.
bool hasInk(const juce::Path& outline) {
  for (juce::Path::Iterator it(outline); it.next();)
    if (it.elementType != juce::Path::Iterator::startNewSubPath && it.elementType != juce::Path::Iterator::closePath)
      return true;
  return false;
}

}  // namespace

ChromeLettering layOutChromeLettering(juce::Rectangle<float> area, const juce::String& text) {
  ChromeLettering lettering;
  if (text.isEmpty() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f) return lettering;

  juce::GlyphArrangement glyphs;
  glyphs.addLineOfText(ui::uiFont(kLayoutHeight, true).withExtraKerningFactor(0.1f), text, 0.0f, 0.0f);

  juce::Rectangle<float> inked;
  for (int i = 0; i < glyphs.getNumGlyphs(); ++i) {
    juce::Path outline;
    glyphs.getGlyph(i).createPath(outline);
    if (!hasInk(outline)) continue;
    const auto centre = outline.getBounds().getCentre();
    const bool even = i % 2 == 0;
    // The tilt cycles through -0.055, 0 and 0.055 radians while swell and lift alternate, so the
    // pattern repeats after six glyphs. Skipped inkless glyphs still use up a turn, since i counts
    // them.
    const float tilt = static_cast<float>(i % 3 - 1) * 0.055f;
    const float swell = even ? 1.045f : 0.98f;
    outline.applyTransform(juce::AffineTransform::rotation(tilt, centre.x, centre.y)
                               .scaled(swell, swell, centre.x, centre.y)
                               .translated(0.0f, even ? -1.6f : 1.6f));
    const auto bounds = outline.getBounds();
    inked = lettering.outlines.empty() ? bounds : inked.getUnion(bounds);
    lettering.outlines.push_back(std::move(outline));
  }
  if (lettering.outlines.empty()) return lettering;

  // Ink of 210 by 50 in an area of 110 by 60 gives ratios 0.5 and 1, so k is 0.5; with its margins
  // the lettering is then 30 high and starts 15 below the area's top.
  const float k = std::min(area.getWidth() / (inked.getWidth() + 2.0f * kMargin),
                           area.getHeight() / (inked.getHeight() + 2.0f * kMargin));
  const auto fit =
      juce::AffineTransform::translation(kMargin - inked.getX(), kMargin - inked.getY())
          .scaled(k)
          .translated(area.getX(), area.getY() + (area.getHeight() - k * (inked.getHeight() + 2.0f * kMargin)) / 2.0f);
  for (auto& outline : lettering.outlines) outline.applyTransform(fit);
  lettering.scale = k;
  return lettering;
}

void drawBubbleText(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour haloColour) {
  const auto lettering = layOutChromeLettering(area, text);
  if (lettering.outlines.empty()) return;
  const float k = lettering.scale;
  // Lettering squeezed into a small area is left out rather than drawn as a smudge.
  if (!LegibilityRules::textIsDrawn(k * kLayoutHeight, g.getInternalContext().getPhysicalPixelScaleFactor())) return;
  const auto soft = [](float thickness) {
    return juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
  };

  g.setColour(haloColour.withAlpha(static_cast<juce::uint8>(0x4c)));
  for (const auto& outline : lettering.outlines) g.strokePath(outline, soft(kMargin * k * 1.9f));

  g.setColour(juce::Colour(0x8c000000));
  const auto drop = juce::AffineTransform::translation(2.2f * k * 4.0f, 2.8f * k * 4.0f);
  for (const auto& outline : lettering.outlines) g.fillPath(outline, drop);

  g.setColour(juce::Colour(0xff151911));
  // Half of this stroke falls inside the outline, where the chrome fill covers it; 2.5·k stays
  // visible outside.
  for (const auto& outline : lettering.outlines) g.strokePath(outline, soft(kMargin * k));

  for (const auto& outline : lettering.outlines) {
    const auto bounds = outline.getBounds();
    // The gradient spans each glyph's own bounds, so the dark band at 0.55 moves with a raised or
    // lowered letter.
    juce::ColourGradient chrome(juce::Colour(0xfff0efe7), 0.0f, bounds.getY(), juce::Colour(0xff62685e), 0.0f,
                                bounds.getBottom(), false);
    chrome.addColour(0.42, juce::Colour(0xffaeb2aa));
    chrome.addColour(0.55, juce::Colour(0xff555a51));
    chrome.addColour(0.7, juce::Colour(0xffb1b5ae));
    g.setGradientFill(chrome);
    g.fillPath(outline);
  }

  g.setColour(juce::Colour(0xa6ffffff));
  // The rim reaches 1.8·k outwards, leaving 0.7·k of the dark edge uncovered.
  for (const auto& outline : lettering.outlines) g.strokePath(outline, juce::PathStrokeType(k * 0.9f * 4.0f));
}

}  // namespace corvane::editor
