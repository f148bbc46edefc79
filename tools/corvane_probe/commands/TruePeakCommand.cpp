/*
 * Streams a file through a true-peak detector and prints sample and true peak side by side. Audio
 * goes in as blocks of per-channel pointers; flush follows the last block and the levels are taken
 * only then, so that whatever flush adds is in the figures.
 */
#include <algorithm>
#include <iostream>
#include <vector>

#include "analysis/TruePeakDetector.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runTruePeak(const Arguments& args);

const Command kTruePeakCommand{
    "truepeak", "FILE", "sample and true peak of a file over all its channels (flushed at the end)", runTruePeak};

int runTruePeak(const Arguments& args) {
  if (args.size() != 1) return usageError(kTruePeakCommand, "Give one audio file.");
  Audio audio;
  std::string error;
  if (!readAudio(args[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  dsp::TruePeakDetector detector;
  const int channels = static_cast<int>(audio.channels.size());
  // A refused layout or rate ends the command here, before any audio reaches the detector.
  if (!detector.prepare(audio.sampleRate, channels)) {
    std::cerr << "The detector takes 1 to 64 channels at 8000 to 768000 Hz.\n";
    return 1;
  }
  std::vector<const float*> pointers(audio.channels.size());
  constexpr std::size_t kBlock = 4096;
  for (std::size_t start = 0; start < audio.frames(); start += kBlock) {
    // Each channel's pointer is moved to the start of the block; a file of 10000 frames goes in as
    // 4096, 4096 and 1808.
    for (std::size_t c = 0; c < pointers.size(); ++c) pointers[c] = audio.channels[c].data() + start;
    detector.process(pointers.data(), channels, static_cast<int>(std::min(kBlock, audio.frames() - start)));
  }
  detector.flush();
  const auto levels = detector.levels();
  print("sample_rate", audio.sampleRate);
  print("channels", channels);
  print("frames", audio.frames());
  print("oversampling", static_cast<int>(detector.oversamplingFactor()));
  print("sample_peak", levels.samplePeak);
  print("true_peak", levels.truePeak);
  print("sample_peak_db", levels.samplePeakDb);
  print("true_peak_db", levels.truePeakDb);
  print("non_finite_samples", static_cast<std::int64_t>(detector.nonFiniteCount()));
  return 0;
}

const Registrar registrar(kTruePeakCommand);

}  // namespace

}  // namespace corvane::probe
