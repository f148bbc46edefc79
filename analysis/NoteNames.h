#pragma once

#include <array>

namespace corvane::analysis {

/** Pitch-class names, index 0 = C, as every key readout spells them. */
inline constexpr std::array<const char*, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};

}  // namespace corvane::analysis
