#pragma once

#include <cstdint>

namespace corvane::analysis {

/** The classes a vocal source is sorted into. */
enum class SourceProfile : std::uint8_t {
  Unknown = 0,
  DarkVocal = 1,
  BalancedVocal = 2,
  BrightVocal = 3,
  BassBaritone = 4,
  TenorAlto = 5,
  HighRegister = 6,
  NoisyVocal = 7,
};

/** The display name of a class; "Unknown" for any value outside 1 to 7. */
[[nodiscard]] const char* sourceProfileName(SourceProfile profile) noexcept;

}  // namespace corvane::analysis
