/*
 * Measures a whole mono or stereo file with the mastering profiler and prints the figures.
 * runMaster reads the file, prepares the profiler at its rate, opens a full-source capture, feeds
 * every frame in order and closes the capture before it reads the result. Bad arguments go to
 * usageError; files that cannot be read or measured return 1 with a message on stderr.
 */
#include <algorithm>
#include <iostream>

#include "analysis/MasteringProfiler.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runMaster(const Arguments& args);

const Command kMasterCommand{"master", "FILE",
                             "whole-source mastering measurement of a mono or stereo file: loudness, loudness "
                             "range, peaks, stereo and low-band figures",
                             runMaster};

int runMaster(const Arguments& args) {
  if (args.size() != 1) return usageError(kMasterCommand, "Give one audio file.");
  Audio audio;
  std::string error;
  if (!readAudio(args[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  if (audio.channels.size() > 2) {
    std::cerr << "Only mono and stereo files can be measured.\n";
    return 1;
  }
  analysis::MasteringProfiler profiler;
  // prepare reports by its return value whether it accepts the rate, so the check has to come
  // before the capture starts.
  if (!profiler.prepare(audio.sampleRate)) {
    std::cerr << "The profiler measures at 8000 to 768000 Hz.\n";
    return 1;
  }
  profiler.beginFullSourceCapture();
  constexpr std::size_t kBlock = 4096;
  for (std::size_t start = 0; start < audio.frames(); start += kBlock) {
    // The final block takes what is left: 10000 frames are fed as 4096, 4096 and 1808.
    const std::size_t n = std::min(kBlock, audio.frames() - start);
    const std::span<const float> left(audio.channels[0].data() + start, n);
    // A mono file uses the one-channel overload instead of passing the same samples twice.
    if (audio.channels.size() == 2)
      profiler.process(left, std::span<const float>(audio.channels[1].data() + start, n));
    else
      profiler.process(left);
  }
  profiler.finishFullSourceCapture();
  // A reference into the profiler, valid only while the profiler lives.
  const auto& r = profiler.result();
  print("valid", r.valid);
  print("confidence", r.confidence);
  print("duration_seconds", r.durationSeconds);
  print("integrated_lufs", r.integratedLufs);
  print("loudness_range_lu", r.loudnessRangeLu);
  print("sample_peak_dbfs", r.samplePeakDbfs);
  print("true_peak_dbtp", r.truePeakDbtp);
  print("peak_to_loudness_ratio_db", r.peakToLoudnessRatioDb);
  print("stereo_correlation", r.stereoCorrelation);
  print("side_share_percent", r.sideSharePercent);
  print("low_band_correlation", r.lowBandCorrelation);
  print("low_band_side_share_percent", r.lowBandSideSharePercent);
  print("low_end_share_percent", r.lowEndSharePercent);
  return 0;
}

const Registrar registrar(kMasterCommand);

}  // namespace

}  // namespace corvane::probe
