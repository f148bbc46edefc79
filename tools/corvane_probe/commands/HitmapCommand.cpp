/*
 * Feeds a mono or stereo file block by block into a hit map and prints the map's state and its
 * hits. The order is prepare, beginCapture, the capture calls with rising positions, then
 * finalize, after which the results are read. Unsuitable input returns 1 with a message on
 * standard error.
 */
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "dsp/BassHitMap.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

int runHitmap(const Arguments& args);

const Command kHitmapCommand{
    "hitmap", "FILE", "captures the bass-hit map of a whole file and prints every hit with its correction", runHitmap};

int runHitmap(const Arguments& args) {
  if (args.size() != 1) return usageError(kHitmapCommand, "Give one audio file.");
  Audio audio;
  std::string error;
  if (!readAudio(args[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  if (audio.channels.empty() || audio.channels.size() > 2) {
    std::cerr << "Only mono and stereo files can be mapped.\n";
    return 1;
  }
  const double seconds = static_cast<double>(audio.frames()) / audio.sampleRate;
  dsp::BassHitMap map;
  // The length is at least one sample, so an empty file does not ask for a map of zero seconds.
  if (!map.prepare(audio.sampleRate, std::max(seconds, 1.0 / audio.sampleRate))) {
    std::cerr << "The file's rate or length is outside what the map takes (8 to 768 kHz, up to 1800 s).\n";
    return 1;
  }
  map.beginCapture();
  constexpr std::size_t kBlock = 4096;
  bool healthy = true;
  // Stops at the first block the map refuses. Positions count from the start of the file: 10000
  // frames go in as 4096 at 0, 4096 at 4096 and 1808 at 8192.
  for (std::size_t start = 0; healthy && start < audio.frames(); start += kBlock) {
    const std::size_t n = std::min(kBlock, audio.frames() - start);
    const std::span<const float> left(audio.channels[0].data() + start, n);
    const auto position = static_cast<long long>(start);
    healthy = audio.channels.size() == 2
                  ? map.captureStereo(left, std::span<const float>(audio.channels[1].data() + start, n), position)
                  : map.captureMono(left, position);
  }
  const bool ready = map.finalize();
  print("sample_rate", audio.sampleRate);
  print("frames", audio.frames());
  print("ready", ready);
  print("failed", map.failed());
  print("median_peak_db", map.medianPeakDb());
  print("hit_count", map.hitCount());
  std::size_t i = 0;
  for (const auto& hit : map.hits()) {
    // Hits are numbered from 0 in the map's order, as in hit.0.onset_sample.
    const std::string prefix = "hit." + std::to_string(i++) + ".";
    print(prefix + "onset_sample", static_cast<std::int64_t>(hit.onsetSample));
    print(prefix + "peak_sample", static_cast<std::int64_t>(hit.peakSample));
    print(prefix + "peak_level_db", hit.peakLevelDb);
    print(prefix + "correction_db", hit.correctionDb);
  }
  // Returns 0 even when the map is not ready or has failed; a script reads those two lines
  // instead.
  return 0;
}

const Registrar registrar(kHitmapCommand);

}  // namespace
}  // namespace corvane::probe
