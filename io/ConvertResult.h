#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

namespace corvane::io {

/** How one file write ended. Frames, rate and channels are filled only on success; a failed MP3 check
    still carries its decoded true peak so the caller can lower the gain for the next attempt. */
struct ConvertResult {
  bool success = false;
  juce::String error;  // a sentence for the user; "Cancelled." on cancel
  std::int64_t framesWritten = 0;
  double sampleRate = 0.0;
  int numChannels = 0;
  bool decodedTruePeakMeasured = false;
  double decodedTruePeakDbtp = -std::numeric_limits<double>::infinity();
};

}  // namespace corvane::io
