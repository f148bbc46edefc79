#pragma once

#include <cstdint>

namespace corvane::dsp {

enum class VocalEventKind : std::int32_t { Word = 0, Sibilance = 1, Breath = 2, Tonal = 3 };

/** One timed event of a vocal take with its suggested gain. Times in seconds on the take's line. */
struct VocalEvent {
  VocalEventKind kind = VocalEventKind::Word;
  double startSeconds = 0.0;   // time of the first frame
  double endSeconds = 0.0;     // time of the last frame plus one hop
  double anchorSeconds = 0.0;  // quietest frame just before or at the start
  double levelDb = -120.0;     // word, breath, tonal: power mean of frame levels; sibilance: median high band
  double gainDb = 0.0;
  double strength = 0.0;              // 0..1: mean pitch confidence (word, tonal) or a duration/excess score
  double referenceDb = 0.0;           // what the gain refers to: median word level, local median, median balance
  double tiltDb = 0.0;                // tonal: balance minus the median balance
  double gapBeforeSeconds = 0.0;      // breath: distance to the previous voiced frame
  double gapAfterSeconds = 0.0;       // breath: distance to the next voiced frame
  double nextVoicedLevelDb = -120.0;  // breath: level of the next voiced frame
};

}  // namespace corvane::dsp
