#pragma once

// Vocal overdrive: a drive-dependent filter set around an anti-aliased soft clipper, mixed with the
// dry signal by the smoothed drive itself, so it fades in and out over about 5 ms.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

struct VocalOverdriveSettings {
  std::uint8_t mode = 0;  // 1 means on, any other value off
  double drive = 0.0;     // 0 to 1
};

class VocalOverdriveStage {
 public:
  /** Sets the rate (non-finite 48000, floored at 8000), jumps the smoothed drive to its target,
      builds the filters for it and clears all state. Does not allocate. */
  void prepare(double sampleRate) noexcept;
  /** Stores the settings; safe to call from another thread while audio runs. */
  void setSettings(VocalOverdriveSettings settings) noexcept;
  void process(std::span<float> samples) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;
  /** The smoothed drive, which is also the wet share. */
  [[nodiscard]] double smoothedDrive() const noexcept { return smoothedDrive_; }

 private:
  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;
  void buildFilters(double drive) noexcept;
  [[nodiscard]] double driveTarget() const noexcept;

  struct Channel {
    std::array<Biquad, 4> sections{};
    double clipperInput = 0.0;
    double clipperAntiderivative = 0.0;
  };

  std::atomic<std::uint8_t> mode_{0};
  std::atomic<double> drive_{0.0};
  static_assert(std::atomic<std::uint8_t>::is_always_lock_free && std::atomic<double>::is_always_lock_free);

  double sampleRate_ = 48000.0;
  double smoothedDrive_ = 0.0;
  double builtDrive_ = -1.0;
  double smoothingCoeff_ = 0.0;
  double preGain_ = 1.0;
  double postGain_ = 1.0;
  std::array<Channel, 2> channels_{};
};

}  // namespace corvane::dsp
