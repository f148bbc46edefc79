/*
 * Shapes the last samples of an export in place, keeping no state between calls. The block loop
 * passes each block's position in the whole output, so the fade's gain depends only on that
 * position and not on where blocks are cut. The fade runs before the ceiling, so the peaks
 * measured there are the faded ones. The ceiling is a linear value worked out beforehand from a
 * dBFS level.
 */
#include "io/ExportBlockOps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::io {

void applyClickSafeEndFade(juce::AudioBuffer<float>& buffer, int firstSample, int numSamples,
                           std::int64_t outputFrameIndex, std::int64_t outputLength, double sampleRate,
                           double fadeMs) noexcept {
  if (!(sampleRate > 0.0) || !(fadeMs > 0.0) || buffer.getNumChannels() < 1) return;
  if (firstSample < 0 || numSamples <= 0 || outputLength <= 0) return;
  numSamples = std::min(numSamples, buffer.getNumSamples() - firstSample);

  // std::llround rounds halves away from zero, as the frame count must.
  const double exactFrames = sampleRate * fadeMs * 0.001;
  // A frame count that is not finite or would not fit 64 bits skips llround and fades the whole
  // output.
  std::int64_t fadeFrames =
      std::isfinite(exactFrames) && exactFrames < 9.0e18 ? std::llround(exactFrames) : outputLength;
  fadeFrames = fadeFrames <= 0 ? 1 : std::min(fadeFrames, outputLength);
  const std::int64_t fadeStart = outputLength - fadeFrames;
  // One less than the frame count, so the last frame reaches x = 1: at 48000 Hz and 10 ms, 480
  // frames give a span of 479, with gain 1 at the first and 0 at the last.
  const double span = static_cast<double>(std::max<std::int64_t>(fadeFrames, 2) - 1);

  const int numChannels = buffer.getNumChannels();
  for (int i = 0; i < numSamples; ++i) {
    const std::int64_t p = outputFrameIndex + i;
    if (p < fadeStart) continue;
    // Stays 0 for a one-frame fade, which silences just the final frame.
    float gain = 0.0f;
    if (fadeFrames >= 2) {
      const double x = std::min(static_cast<double>(p - fadeStart) / span, 1.0);
      gain = static_cast<float>((std::cos(x * std::numbers::pi) + 1.0) * 0.5);
    }
    for (int ch = 0; ch < numChannels; ++ch) buffer.getWritePointer(ch)[firstSample + i] *= gain;
  }
}

void applyLinkedCeiling(juce::AudioBuffer<float>& buffer, int firstSample, int numSamples,
                        const std::optional<float>& ceiling) noexcept {
  const int numChannels = buffer.getNumChannels();
  if (!ceiling.has_value() || numChannels < 1) return;
  firstSample = std::clamp(firstSample, 0, buffer.getNumSamples());
  const int remaining = buffer.getNumSamples() - firstSample;
  if (remaining <= 0 || numSamples <= 0) return;
  const int count = std::min(remaining, numSamples);
  const float limit = *ceiling;

  // Must come before the peak search: std::max would pass over a NaN, and an infinity would pull
  // the whole frame's gain to 0.
  for (int ch = 0; ch < numChannels; ++ch) {
    float* samples = buffer.getWritePointer(ch, firstSample);
    for (int i = 0; i < count; ++i)
      if (!std::isfinite(samples[i])) samples[i] = 0.0f;
  }

  for (int i = 0; i < count; ++i) {
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch) peak = std::max(peak, std::abs(buffer.getSample(ch, firstSample + i)));
    // With a limit of 0.5, a frame of 1.0 and 0.4 becomes just under 0.5 and 0.2, keeping the
    // channel balance.
    if (!(peak > limit)) continue;
    // One step towards zero below the exact ratio, so rounding of the product cannot land above it.
    const float gain = std::nextafter(limit / peak, 0.0f);
    for (int ch = 0; ch < numChannels; ++ch) buffer.getWritePointer(ch)[firstSample + i] *= gain;
  }
}

std::optional<float> linearExportCeiling(double ceilingDbfs) noexcept {
  const double exact = std::pow(10.0, ceilingDbfs / 20.0);
  if (!(exact > 0.0) || !std::isfinite(exact)) return std::nullopt;
  auto level = static_cast<float>(exact);
  while (static_cast<double>(level) > exact) level = std::nextafter(level, 0.0f);
  // At 0 dBFS the cast gives exactly 1.0, and this step makes it about 0.99999994.
  level = std::nextafter(level, 0.0f);
  // A very low level can round to zero as a float, which counts as no ceiling.
  if (!(level > 0.0f)) return std::nullopt;
  return level;
}

}  // namespace corvane::io
