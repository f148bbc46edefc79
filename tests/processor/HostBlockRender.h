#pragma once

// The whole chain rendered at one host block size: a voice-like stereo take cut into blocks of that
// size on a processor prepared for it, with the default settings or with every stage on. The
// processor tests render it under the allocation trap, the real-time sanitizer program inside its
// scope; both compare the renders of every size with each other.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/processor/ProcessorInternals.h"

namespace corvane::test {

/** Block sizes a host may use: one sample, an odd size, small, usual and large. */
inline constexpr std::array<int, 5> kHostBlockSizes{1, 17, 64, 512, 4096};

using StereoTake = std::array<std::vector<float>, 2>;

/** A sung line in syllables: twelve harmonics over a gliding pitch with vibrato, a breath of noise,
    and between the syllables silence on both sides. The right side carries the voice at another
    level with noise of its own, so each side crosses zero on its own samples. */
inline StereoTake voiceLikeTake(double rate, double seconds) {
  const auto frames = static_cast<std::size_t>(rate * seconds);
  StereoTake take{std::vector<float>(frames), std::vector<float>(frames)};
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  constexpr double twoPi = 2.0 * std::numbers::pi;
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f0 = 180.0 + 20.0 * std::sin(twoPi * 5.5 * t) + 40.0 * std::sin(twoPi * 0.7 * t);
    phase += twoPi * f0 / rate;
    double voice = 0.0;
    for (int h = 1; h <= 12; ++h) voice += std::sin(h * phase + 0.3 * h) / h;
    const double syllable = std::pow(std::max(0.0, std::sin(twoPi * 2.1 * t)), 0.6);
    voice *= 0.25 * syllable;
    take[0][i] = static_cast<float>(voice + 0.01 * noise(random) * syllable);
    take[1][i] = static_cast<float>(0.7 * voice + 0.02 * noise(random) * syllable);
  }
  return take;
}

enum class ChainSettings { defaults, everyStageOn, everyStageOnOversampled4x };

inline const char* nameOf(ChainSettings settings) {
  switch (settings) {
    case ChainSettings::defaults:
      return "Defaults";
    case ChainSettings::everyStageOn:
      return "EveryStageOn";
    case ChainSettings::everyStageOnOversampled4x:
      return "EveryStageOnOversampled4x";
  }
  return "";
}

/** Runs one block; `around` may wrap it (a lock, a trap, a sanitizer scope) but must call it. */
using BlockRunner = std::function<void(CorvaneMelodrixAudioProcessor&, const std::function<void()>& block)>;

/** Renders the take through `processBlock` in blocks of `blockSize` on a stereo processor prepared
    at that size. The first block runs bare (stages that become active settle in it); every later
    one runs inside `around`. */
inline StereoTake renderInBlocks(const StereoTake& take, double rate, int blockSize, ChainSettings settings,
                                 const BlockRunner& around) {
  CorvaneMelodrixAudioProcessor processor;
  prepareStereo(processor, rate, blockSize);
  if (settings != ChainSettings::defaults) switchEverythingOn(processor);
  if (settings == ChainSettings::everyStageOnOversampled4x) {
    setParameter(processor, "oversample", 2.0f);
    ProcessorInternals::tick(processor);  // the message thread hands the chain its new factor
  }

  const std::size_t frames = take[0].size();
  StereoTake out{std::vector<float>(frames), std::vector<float>(frames)};
  juce::AudioBuffer<float> buffer(2, blockSize);
  juce::MidiBuffer midi;
  const std::function<void()> block = [&] { processor.processBlock(buffer, midi); };
  for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(blockSize)) {
    const int n = static_cast<int>(std::min(static_cast<std::size_t>(blockSize), frames - start));
    buffer.setSize(2, n, false, false, true);
    for (int c = 0; c < 2; ++c) buffer.copyFrom(c, 0, take[static_cast<std::size_t>(c)].data() + start, n);
    if (start == 0)
      block();
    else
      around(processor, block);
    for (int c = 0; c < 2; ++c)
      std::copy_n(buffer.getReadPointer(c), n, out[static_cast<std::size_t>(c)].begin() + static_cast<long>(start));
  }
  return out;
}

/** Where two renders first differ (frames when they agree) and their largest difference. */
struct RenderDifference {
  std::size_t firstFrame = 0;
  double largest = 0.0;
};

inline RenderDifference compareRenders(const StereoTake& a, const StereoTake& b) {
  RenderDifference difference{a[0].size(), 0.0};
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < a[c].size(); ++i) {
      const double d = std::abs(static_cast<double>(a[c][i]) - static_cast<double>(b[c][i]));
      if (d > 0.0) difference.firstFrame = std::min(difference.firstFrame, i);
      difference.largest = std::max(difference.largest, d);
    }
  return difference;
}

}  // namespace corvane::test
