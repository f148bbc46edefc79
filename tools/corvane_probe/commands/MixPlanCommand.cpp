/*
 * Builds the gain plan for one vocal recording and prints it. runMixPlan mixes the file to mono,
 * derives a pitch track from that mix, and gives both to the plan, which keeps the spans and
 * returns a summary.
 */
#include <cstdio>
#include <iostream>

#include "analysis/VocalMixPlan.h"
#include "tools/corvane_probe/PitchTrack.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runMixPlan(const Arguments& args);

const Command kMixPlanCommand{"mixplan", "FILE",
                              "the gain plan of a vocal take (channels averaged, YIN pitch track of 10 ms hops): "
                              "one line per span, then the summary",
                              runMixPlan};

int runMixPlan(const Arguments& args) {
  if (args.size() != 1) return usageError(kMixPlanCommand, "Give one audio file.");
  Audio audio;
  std::string error;
  if (!readAudio(args[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  const auto take = monoMix(audio.channels);
  const auto pitch = pitchTrack(take, audio.sampleRate);
  dsp::VocalMixPlan plan;
  // Audio and pitch track come from the same mono mix, so they share one time line. The hop
  // constant tells the plan how far apart the pitch values lie and has to agree with what
  // pitchTrack produced. The empty braces leave the last argument at its default value.
  const auto summary = plan.build(take, audio.sampleRate, pitch, kPitchHopSeconds, {});
  for (const auto& s : plan.spans())
    std::printf("span start=%lld end=%lld ramp=%lld gain_db=%.9g\n", static_cast<long long>(s.startSample),
                static_cast<long long>(s.endSample), static_cast<long long>(s.rampSamples), s.gainDb);
  // The span lines go through C stdio; flushing here keeps them ahead of the summary, whichever
  // stream print writes to.
  std::fflush(stdout);
  print("spans", plan.spans().size());
  print("word_count", static_cast<std::int64_t>(summary.wordCount));
  print("sibilance_count", static_cast<std::int64_t>(summary.sibilanceCount));
  print("breath_count", static_cast<std::int64_t>(summary.breathCount));
  print("loudness_offset_db", summary.loudnessOffsetDb);
  print("take_loudness_lufs", summary.takeLoudnessLufs);
  print("normalised", summary.normalised);
  print("built", summary.built);
  return 0;
}

const Registrar registrar(kMixPlanCommand);

}  // namespace

}  // namespace corvane::probe
