/*
 * Measures a whole vocal file in one capture and prints the profiler's verdict. The file is fed in
 * 10 ms hops between beginFullSourceCapture and finishFullSourceCapture, and the result is read
 * only after the latter. With --pitch, a second path runs YIN over the mono window that ends at
 * the current hop and passes voiced estimates to the same profiler.
 */
#include <algorithm>
#include <iostream>
#include <vector>

#include "analysis/SourceProfiler.h"
#include "analysis/YinPitchDetector.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runSource(const Arguments& args);

const Command kSourceCommand{
    "source", "FILE [--pitch]",
    "classifies a mono or stereo vocal file measured as a whole (5 s profile) and prints the class, level "
    "statistics and recommended settings; --pitch feeds YIN estimates (46 ms frames every 10 ms) as a learn does",
    runSource};

int runSource(const Arguments& args) {
  std::string file;
  bool withPitch = false;
  for (const auto& a : args) {
    if (a == "--pitch")
      withPitch = true;
    else if (file.empty())
      file = a;
    else
      return usageError(kSourceCommand, "Give one audio file.");
  }
  if (file.empty()) return usageError(kSourceCommand, "Give one audio file.");
  Audio audio;
  std::string error;
  if (!readAudio(file, audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  if (audio.channels.size() > 2) {
    std::cerr << "Only mono and stereo files can be measured.\n";
    return 1;
  }
  const std::size_t frames = audio.frames();
  // Starts as a copy of the first channel, which is already right for mono; stereo overwrites it
  // with the half sum, so samples of 0.8 and 0.4 give 0.6. Only the pitch path reads it.
  std::vector<float> mono(audio.channels[0]);
  if (audio.channels.size() == 2)
    for (std::size_t n = 0; n < frames; ++n) mono[n] = 0.5f * (audio.channels[0][n] + audio.channels[1][n]);

  analysis::SourceProfiler profiler;
  profiler.prepare(audio.sampleRate, 5.0);
  profiler.beginFullSourceCapture();
  analysis::YinPitchDetector yin;
  // Adding 0.5 before the cast rounds to the nearest sample: at 48000 Hz the window is 2208
  // samples and the hop 480.
  const auto window = static_cast<std::size_t>(0.046 * audio.sampleRate + 0.5);
  // At least one sample, since a hop of 0 would keep the loop below from moving on.
  const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(0.01 * audio.sampleRate + 0.5));
  if (withPitch) yin.prepare(audio.sampleRate, window);
  for (std::size_t start = 0; start < frames; start += hop) {
    const std::size_t n = std::min(hop, frames - start);
    const std::span<const float> left(audio.channels[0].data() + start, n);
    if (audio.channels.size() == 2)
      profiler.process(left, std::span<const float>(audio.channels[1].data() + start, n));
    else
      profiler.process(left);
    const std::size_t end = start + n;
    // YIN needs a full window of past samples, so the first hops give no pitch. At 48000 Hz the
    // fifth hop is the first to qualify: end is 2400 and the window covers samples 192 to 2399.
    if (withPitch && end >= window) {
      const auto e = yin.process(std::span<const float>(mono.data() + end - window, window));
      if (e.voiced) profiler.updatePitch(e.frequencyHz, e.confidence);
    }
  }
  profiler.finishFullSourceCapture();
  const auto& r = profiler.result();
  print("valid", r.valid);
  print("confidence", r.confidence);
  print("profile", static_cast<int>(r.profile));
  print("profile_name", analysis::sourceProfileName(r.profile));
  print("average_level_db", r.averageLevelDb);
  print("peak_db", r.peakDb);
  print("crest_db", r.crestDb);
  print("noise_floor_db", r.noiseFloorDb);
  print("band_share_low", r.bandShares[0]);
  print("band_share_mid", r.bandShares[1]);
  print("band_share_presence", r.bandShares[2]);
  print("band_share_air", r.bandShares[3]);
  print("median_pitch_hz", r.medianPitchHz);
  print("clipping", r.clipping);
  print("recommended_cleanup", r.recommendedCleanup);
  print("recommended_target_level_db", r.recommendedTargetLevelDb);
  print("recommended_studio_character", r.recommendedStudioCharacter);
  print("recommended_preamp_drive", r.recommendedPreampDrive);
  print("recommended_opto_amount", r.recommendedOptoAmount);
  print("recommended_high_pass_hz", r.recommendedHighPassHz);
  return 0;
}

const Registrar registrar(kSourceCommand);

}  // namespace

}  // namespace corvane::probe
