/*
 * Turns the processor's tempo, key and scale into one painted line. readFrom copies the values
 * first, liveReadoutLine builds text and colour from that copy alone, and drawLiveReadout paints
 * the result without touching the processor.
 */
#include "editor/LiveReadout.h"

#include <cmath>
#include <limits>

#include "analysis/NoteNames.h"
#include "processor/PluginProcessor.h"
#include "ui/Rounding.h"
#include "ui/UiFont.h"

namespace corvane::editor {

LiveReadoutValues LiveReadoutValues::readFrom(const CorvaneMelodrixAudioProcessor& processor) {
  LiveReadoutValues values;
  // Relaxed loads set no order between the values, so a tempo may be paired with the confidence of
  // another update.
  values.overallBpm = processor.overallBpm.load(std::memory_order_relaxed);
  values.overallBpmConfidence = processor.overallBpmConfidence.load(std::memory_order_relaxed);
  values.keyTonic = processor.pitchReadout.keyTonic.load(std::memory_order_relaxed);
  if (const auto* scale = processor.parameterState.getRawParameterValue("scale"))
    values.scale = scale->load(std::memory_order_relaxed);
  return values;
}

int LiveReadoutValues::shownTempo() const noexcept {
  // The upper bound keeps an infinite or absurd tempo from an undefined conversion to int.
  constexpr auto kLargest = static_cast<float>(std::numeric_limits<int>::max() / 2);
  // Negating the whole condition also rejects a NaN, for which these comparisons are false.
  if (!(overallBpm > 1.0f && overallBpm < kLargest && overallBpmConfidence > 0.25f)) return -1;
  return ui::nearestInt(overallBpm);
}

int LiveReadoutValues::scaleIndex() const noexcept {
  if (!scale.has_value() || !std::isfinite(*scale)) return -1;
  // Rounding comes before the range check: 6.4 becomes 6, the last label, while 6.6 becomes 7 and
  // gives -1.
  const double index = ui::nearest(*scale);
  return index >= 0.0 && index < static_cast<double>(kScaleLabels.size()) ? static_cast<int>(index) : -1;
}

LiveReadoutLine liveReadoutLine(const LiveReadoutValues& values) {
  juce::StringArray parts;
  if (const int tempo = values.shownTempo(); tempo >= 0) parts.add(juce::String(tempo) + " BPM");
  // The range check guards the table index; a scale without a valid tonic is not shown.
  if (values.keyTonic >= 0 && values.keyTonic < 12) {
    auto key = juce::String(analysis::kNoteNames[static_cast<std::size_t>(values.keyTonic)]);
    if (const int index = values.scaleIndex(); index >= 0) key << " " << kScaleLabels[static_cast<std::size_t>(index)];
    parts.add(key);
  }
  // Both colours share one RGB value; only the alpha differs, 0x6b here against 0xeb below.
  if (parts.isEmpty()) return {"TEMPO -- | KEY --", juce::Colour(0x6bb9bdb2)};
  return {parts.joinIntoString("  |  "), juce::Colour(0xebb9bdb2)};
}

void drawLiveReadout(juce::Graphics& g, juce::Rectangle<int> area, const LiveReadoutLine& line) {
  if (area.isEmpty()) return;
  g.setColour(line.colour);
  g.setFont(ui::uiFont(8.0f, true).withExtraKerningFactor(0.1f));
  g.drawFittedText(line.text, area, juce::Justification::centredLeft, 1, 0.85f);
}

}  // namespace corvane::editor
