/*
 * Maps a source class to fixed English display text through a switch. The returned pointers refer
 * to string literals, so they stay valid for the whole run and must not be freed.
 */
#include "analysis/SourceProfile.h"

namespace corvane::analysis {

const char* sourceProfileName(SourceProfile profile) noexcept {
  switch (profile) {
    case SourceProfile::DarkVocal:
      return "Dark vocal";
    case SourceProfile::BalancedVocal:
      return "Balanced vocal";
    case SourceProfile::BrightVocal:
      return "Bright vocal";
    case SourceProfile::BassBaritone:
      return "Bass / baritone";
    case SourceProfile::TenorAlto:
      return "Tenor / alto";
    case SourceProfile::HighRegister:
      return "High register";
    case SourceProfile::NoisyVocal:
      return "Noisy vocal";
    default:
      return "Unknown";
  }
}

}  // namespace corvane::analysis
