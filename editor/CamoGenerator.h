#pragma once
// The pseudo-random sequence behind the faceplate's camouflage. It restarts from a fixed seed at
// every paint, so the texture is the same on every rebuild of the cached faceplate and on every
// machine: a 64-bit linear congruential step, of which 32 middle bits become a draw in [0, 1).
#include <algorithm>
#include <cstdint>

namespace corvane::editor {

class CamoGenerator {
 public:
  /** "CVAUDIO" in the seven low bytes, its first letter in the most significant of them. */
  static constexpr std::uint64_t kSeed = 0x0043'5641'5544'494fULL;

  /** The next draw r with 0 <= r < 1. The bits are converted to single precision first, which can
      round up to 2^32; the clamp keeps the draw below 1 then. */
  [[nodiscard]] float next() noexcept {
    state = state * 25214903917ULL + 11ULL;
    const auto bits = static_cast<std::uint32_t>(state >> 16);
    return std::min(static_cast<float>(bits) * 0x1p-32f, 1.0f - 0x1p-23f);
  }

 private:
  std::uint64_t state = kSeed;
};

}  // namespace corvane::editor
