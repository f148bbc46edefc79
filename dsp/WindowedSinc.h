#pragma once

// The fractional-delay interpolator of the true-peak readings (the output protector's and the
// true-peak detector's): 25 taps of sinc under a Blackman window spanning ±13 samples, centred on
// the history's middle sample, each phase scaled to unity gain at DC so a constant never reads above
// itself. Its history keeps the newest 25 samples twice over, so a dot product never wraps.

#include <array>
#include <cmath>
#include <numbers>

namespace corvane::dsp {

struct WindowedSinc {
  static constexpr int kTaps = 25;
  static constexpr int kCentre = kTaps / 2;  // 12: the sample the phases interpolate after

  /** The taps that read `fraction` (0…1) of a sample after the centre; tap j weighs the sample j
      places before the newest. A fraction of 0 gives the centre sample itself. */
  [[nodiscard]] static std::array<double, kTaps> phase(double fraction) noexcept {
    std::array<double, kTaps> taps{};
    if (fraction == 0.0) {
      taps[kCentre] = 1.0;
      return taps;
    }
    double sum = 0.0;
    for (int j = 0; j < kTaps; ++j) {
      const double t = static_cast<double>(j - kCentre) + fraction;
      const double pit = std::numbers::pi * t;
      const double sinc = std::abs(t) < 1e-12 ? 1.0 : std::sin(pit) / pit;
      const double u = t / 13.0;
      const double window =
          std::abs(u) < 1.0 ? 0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2.0 * std::numbers::pi * u)
                            : 0.0;
      taps[static_cast<std::size_t>(j)] = sinc * window;
      sum += sinc * window;
    }
    if (std::isfinite(sum) && sum > 1e-12)
      for (double& h : taps) h /= sum;
    return taps;
  }

  /** The newest samples, each stored at i and i + 25. */
  template <typename Index>
  struct History {
    std::array<double, 2 * kTaps> x{};
    Index write = 0;

    /** Stores a sample; returns where it stands, with the 24 before it at [-1] … [-24]. */
    const double* push(double sample) noexcept {
      x[static_cast<std::size_t>(write)] = sample;
      x[static_cast<std::size_t>(write) + kTaps] = sample;
      const double* newest = x.data() + write + kTaps;
      write = write + 1 == kTaps ? 0 : write + 1;
      return newest;
    }
  };
};

}  // namespace corvane::dsp
