/*
 * Averages a file's channels to one take, tracks its pitch and passes both to the event detector,
 * then prints a line per event followed by four totals. The detector needs the pitch track first,
 * and the totals are counted while the events are printed. A take without events still prints the
 * four totals, as zeros.
 */
#include <cstdio>
#include <iostream>

#include "analysis/VocalEventDetector.h"
#include "tools/corvane_probe/PitchTrack.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

const char* kindName(dsp::VocalEventKind kind) {
  switch (kind) {
    case dsp::VocalEventKind::Word:
      return "word";
    case dsp::VocalEventKind::Sibilance:
      return "sibilance";
    case dsp::VocalEventKind::Breath:
      return "breath";
    case dsp::VocalEventKind::Tonal:
      return "tonal";
  }
  return "unknown";
}

int runEvents(const Arguments& args);

const Command kEventsCommand{"events", "FILE",
                             "the vocal events of a take (channels averaged) with a YIN pitch track of 10 ms hops: "
                             "one line per event, then the count of each kind",
                             runEvents};

int runEvents(const Arguments& args) {
  if (args.size() != 1) return usageError(kEventsCommand, "Give one audio file.");
  Audio audio;
  std::string error;
  if (!readAudio(args[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  const auto take = monoMix(audio.channels);
  const auto pitch = pitchTrack(take, audio.sampleRate);
  // The hop passed here must be the one pitchTrack used, since it is what places the pitch values
  // in time.
  const auto events = dsp::VocalEventDetector{}.detect(take, audio.sampleRate, pitch, kPitchHopSeconds, 0.0);
  std::size_t counts[4] = {0, 0, 0, 0};
  for (const auto& e : events) {
    // The enumerator's value is the index, so the kinds must stay within 0 to 3 and in the order
    // of the totals printed below.
    ++counts[static_cast<int>(e.kind)];
    std::printf(
        "event kind=%s start=%.9g end=%.9g anchor=%.9g level_db=%.9g gain_db=%.9g strength=%.9g reference_db=%.9g "
        "tilt_db=%.9g gap_before=%.9g gap_after=%.9g next_voiced_level_db=%.9g\n",
        kindName(e.kind), e.startSeconds, e.endSeconds, e.anchorSeconds, e.levelDb, e.gainDb, e.strength, e.referenceDb,
        e.tiltDb, e.gapBeforeSeconds, e.gapAfterSeconds, e.nextVoicedLevelDb);
  }
  // Pushes the buffered event lines out before the totals, so the order holds even if print writes
  // through another stream.
  std::fflush(stdout);
  print("words", counts[0]);
  print("sibilance", counts[1]);
  print("breaths", counts[2]);
  print("tonal", counts[3]);
  return 0;
}

const Registrar registrar(kEventsCommand);

}  // namespace

}  // namespace corvane::probe
