/*
 * Paints a pitch panel: a framed grid with a moving wave, a note and a correction readout on the
 * top line, and a footer for key and tempo. One geometry computed from the component's size places
 * all of them. The panel goes through a cached layer, whereas the wave and texts are drawn anew on
 * each paint. The wave is decorative, shaped by size and phase alone and not by the detected
 * pitch.
 */
#include "ui/PitchDisplay.h"

#include <algorithm>
#include <cmath>

#include "ui/PitchReadouts.h"
#include "ui/Rounding.h"
#include "ui/UiFont.h"

namespace corvane::ui {

// Header, footer and body take their height in that order, each from what is left, so none goes
// negative. A height of 100 gives inner 82, header 18, footer 21 and body 43; at 40 the footer
// shrinks to 4 and the body to 0.
PitchDisplayGeometry PitchDisplayGeometry::forSize(int width, int height) noexcept {
  PitchDisplayGeometry geometry;
  geometry.innerWidth = std::max(width - 24, 0);
  geometry.innerHeight = std::max(height - 18, 0);
  geometry.header = std::min(geometry.innerHeight, 18);
  geometry.footer = std::min(geometry.innerHeight - geometry.header, 21);
  geometry.body = geometry.innerHeight - geometry.header - geometry.footer;
  // The header starts 9 px down, so adding 13 leaves a 4 px gap above the plot; the 8 px taken off
  // the body leave the same gap below it.
  geometry.plotY = static_cast<float>(geometry.header + 13);
  geometry.plotWidth = static_cast<float>(std::max(geometry.innerWidth - 2, 0));
  geometry.plotHeight = static_cast<float>(std::max(geometry.body - 8, 0));
  return geometry;
}

void PitchDisplay::buildTrace(juce::Path& path, const PitchDisplayGeometry& geometry, float phase) {
  // Clearing comes before the size check, so a plot without area leaves an empty path, not the
  // previous trace, and paint skips the stroke.
  path.clear();
  const float pw = geometry.plotWidth;
  if (pw <= 0.0f || geometry.plotHeight <= 0.0f) return;
  const float amplitude = 0.17f * geometry.plotHeight;
  const float cy = geometry.centreY();
  // A sine of 2.15 cycles across the width, scaled by a slower factor between 0.2 and 1, so it
  // stays within 17% of the plot height from the centre. Phase enters through t, which drives both
  // sines, so a growing phase slides the whole shape left without deforming it.
  const auto y = [&](float x) {
    const float t = juce::MathConstants<float>::twoPi * 2.15f * x / pw + 0.6f * phase;
    return cy + amplitude * std::sin(t) * (0.6f + 0.4f * std::sin(0.37f * t));
  };
  path.startNewSubPath(geometry.plotX, y(0.0f));
  const int last = nearestInt(pw);
  // One point per 3 px keeps the path short; the trace may stop up to 2 px before the right edge.
  for (int x = 3; x <= last; x += 3) path.lineTo(geometry.plotX + static_cast<float>(x), y(static_cast<float>(x)));
}

void PitchDisplay::paintPanel(juce::Graphics& g, const PitchDisplayGeometry& geometry, float w, float h) {
  g.setColour(juce::Colour(0xb8000000));
  g.fillRoundedRectangle(1.0f, 4.0f, w, h, 7.0f);
  juce::ColourGradient body(juce::Colour(0xff20251e), 1.0f, 1.0f, juce::Colour(0xff070907), 1.0f + w, 1.0f + h, true);
  body.addColour(0.48, juce::Colour(0xff111510));
  g.setGradientFill(body);
  g.fillRoundedRectangle(1.0f, 1.0f, w, h, 7.0f);
  g.setColour(juce::Colour(0x948d9385));
  g.drawRoundedRectangle(1.0f, 1.0f, w, h, 7.0f, 1.1f);
  g.setColour(juce::Colour(0x0effffff));
  g.drawRoundedRectangle(3.0f, 3.0f, std::max(w - 4.0f, 0.0f), std::max(h - 4.0f, 0.0f), 5.0f, 0.8f);

  const float x0 = geometry.plotX;
  const float y0 = geometry.plotY;
  const float pw = geometry.plotWidth;
  const float ph = geometry.plotHeight;
  // Lines fall on the inner eighths and fifths, without the plot's edges. Fifths miss the middle,
  // so the centre line is drawn separately and stronger.
  g.setColour(juce::Colour(0x1c9b9f96));
  if (ph > 0.0f)
    for (int k = 1; k <= 7; ++k)
      g.fillRect(static_cast<float>(nearest(x0 + static_cast<float>(k) * pw / 8.0f)), y0, 1.0f, ph);
  if (pw > 0.0f)
    for (int k = 1; k <= 4; ++k)
      g.fillRect(x0, static_cast<float>(nearest(y0 + static_cast<float>(k) * ph / 5.0f)), pw, 1.0f);
  if (pw > 0.0f) {
    g.setColour(juce::Colour(0x3d9b9f96));
    g.fillRect(x0, static_cast<float>(nearest(geometry.centreY())), pw, 1.0f);
  }
}

void PitchDisplay::paint(juce::Graphics& g) {
  const float w = static_cast<float>(std::max(getWidth() - 2, 0));
  const float h = static_cast<float>(std::max(getHeight() - 2, 0));
  if (w <= 0.0f || h <= 0.0f) return;
  const auto geometry = PitchDisplayGeometry::forSize(getWidth(), getHeight());
  // The cached drawing must depend on size only; anything that varies with phase or readings
  // belongs after this call.
  panel.draw(g, getWidth(), getHeight(), {}, [&](juce::Graphics& layers) { paintPanel(layers, geometry, w, h); });

  buildTrace(trace, geometry, phase);
  if (!trace.isEmpty()) {
    g.setColour(juce::Colour(0x6b66734d));
    g.strokePath(trace, juce::PathStrokeType(1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
  }

  // Note and correction share this rectangle, one aligned left and the other right. The offsets 12
  // and 9 are half the 24 and 18 px that forSize takes off.
  const juce::Rectangle<int> readoutLine(12, 9, geometry.innerWidth, geometry.header);
  g.setFont(uiFont(8.0f, true).withExtraKerningFactor(0.12f));
  const auto note = pitchNoteReadout(pitchHz, pitchConfidence);
  g.setColour(note.colour);
  g.drawText(note.text, readoutLine, juce::Justification::centredLeft, true);
  const auto correction = pitchCorrectionReadout(correctionCents);
  g.setColour(correction.colour);
  g.drawText(correction.text, readoutLine, juce::Justification::centredRight, true);

  const auto footer = pitchFooterReadout(keyText, keyConfidence, tempoBpm, tempoConfidence);
  g.setFont(uiFont(7.0f, true).withExtraKerningFactor(0.14f));
  g.setColour(footer.colour);
  g.drawText(footer.text,
             juce::Rectangle<int>(12, geometry.innerHeight - geometry.footer + 9, geometry.innerWidth, geometry.footer),
             juce::Justification::centred, true);
}

}  // namespace corvane::ui
