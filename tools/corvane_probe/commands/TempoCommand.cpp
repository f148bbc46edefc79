/*
 * Averages all channels of a file to mono, hands the whole signal to a tempo estimator in one
 * call, then asks for a sweep to get the tempo. The order matters: prepare takes the hop and
 * history length, process takes the audio, and the result is read after advanceSweep. The swept
 * line tells whether the sweep finished, so the bpm printed after it can be judged.
 */
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "analysis/TempoEstimator.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

int runTempo(const Arguments& args);

const Command kTempoCommand{
    "tempo", "[--hop N] [--seconds S] in.wav",
    "live tempo estimate of a whole file (channels averaged): onset frames of --hop samples (default the live "
    "analyser's max(rate / 200, 32)), a history of --seconds (default 60), one sweep over the newest history at "
    "the end; files under 4 s give no estimate",
    runTempo};

int runTempo(const Arguments& args) {
  long long hop = 0;
  double seconds = 60.0;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--hop" && i + 1 < args.size()) {
      if (!parseInt(args[++i], hop) || hop < 16 || hop > 65536)
        return usageError(kTempoCommand, "--hop needs a whole number from 16 to 65536.");
    } else if (args[i] == "--seconds" && i + 1 < args.size()) {
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (!parseDouble(args[++i], seconds) || !(seconds >= 4.0 && seconds <= 600.0))
        return usageError(kTempoCommand, "--seconds needs a number from 4 to 600.");
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) return usageError(kTempoCommand, "Give one input file.");
  Audio audio;
  std::string error;
  if (!readAudio(files[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  // 0 means --hop was not given, as the option refuses less than 16. At 44100 Hz the default is
  // 220 samples (220.5 cut down); below 6400 Hz the floor of 32 applies.
  if (hop == 0) hop = std::max<long long>(static_cast<long long>(audio.sampleRate / 200.0), 32);

  analysis::TempoEstimator estimator;
  estimator.prepare(audio.sampleRate, static_cast<std::uint64_t>(hop), seconds);
  const double scale = 1.0 / static_cast<double>(audio.channels.size());
  std::vector<float> mono(audio.frames());
  for (std::size_t n = 0; n < audio.frames(); ++n) {
    double sum = 0.0;
    for (const auto& c : audio.channels) sum += c[n];
    mono[n] = static_cast<float>(sum * scale);
  }
  estimator.process(mono);
  bool finished = false;
  // Stops as soon as a call reports completion and gives up after three, so a sweep that never
  // completes cannot keep the loop going.
  for (int call = 0; call < 3 && !finished; ++call)
    finished = estimator.advanceSweep(std::numeric_limits<std::uint64_t>::max());

  print("sample_rate", audio.sampleRate);
  print("hop", static_cast<std::int64_t>(estimator.hop()));
  print("onset_frames", static_cast<std::int64_t>(estimator.filled()));
  print("swept", finished);
  const auto& result = estimator.result();
  print("bpm", result.bpm);
  print("confidence", result.confidence);
  print("valid", result.valid);
  return 0;
}

const Registrar registrar(kTempoCommand);

}  // namespace
}  // namespace corvane::probe
