#pragma once

#include <cstdint>

namespace corvane::analysis {

/** The mode of a detected key, carried with its tonic (0 = C … 11 = B, -1 = none). */
enum class MusicMode : std::uint8_t { None = 0, Major = 1, Minor = 2 };

}  // namespace corvane::analysis
