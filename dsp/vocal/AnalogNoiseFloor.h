#pragma once

// The noise floor of the analog modes: band-limited pink noise from a seeded generator per channel,
// calibrated to unit RMS and added at -72 or -60.3 dBFS with a 12 ms ramp.

#include <array>
#include <cstdint>
#include <span>

namespace corvane::dsp {

class AnalogNoiseFloor {
 public:
  enum class Mode : int { Off = 0, Low = 1, High = 2 };

  /** Sets the rate (non-finite 48000, clamped to 8000..768000), calibrates and clears. Runs up to
      400000 generator steps per channel; never called while processing. */
  void prepare(double sampleRate) noexcept;
  /** Measures each channel's calibration factor from its seed, then restarts the generators. */
  void calibrate() noexcept;
  /** Level 0, filter states cleared, generators re-seeded. */
  void reset() noexcept;
  void setMode(Mode mode) noexcept { setMode(static_cast<int>(mode)); }
  /** Any int is clamped to Off..High. */
  void setMode(int mode) noexcept;
  /** Adds channel one's noise to the span. */
  void process(std::span<float> samples) noexcept;
  /** Adds channel one's noise to left and channel two's to right. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] Mode mode() const noexcept { return mode_; }
  [[nodiscard]] double level() const noexcept { return level_; }
  [[nodiscard]] double calibration(int channel) const noexcept {
    return calibration_[static_cast<std::size_t>(channel & 1)];
  }

 private:
  struct Channel {
    std::uint32_t state = 1;
    double pink0 = 0.0, pink1 = 0.0, pink2 = 0.0;
    double lowPart = 0.0;
    double output = 0.0;
  };

  void clearChannels() noexcept;
  [[nodiscard]] double nextNoise(Channel& ch) const noexcept;
  [[nodiscard]] double targetLevel() const noexcept;
  /** Steps the level; false when it has come to rest at 0 in Off and the stage has cleared itself. */
  bool stepLevel() noexcept;
  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;

  double sampleRate_ = 48000.0;
  double highPassK_ = 0.0;
  double lowPassK_ = 0.0;
  double rampStep_ = 0.0;
  double level_ = 0.0;
  std::array<double, 2> calibration_{1.0, 1.0};
  std::array<std::uint32_t, 2> seeds_{0, 0};  // 0 stands for each channel's built-in seed
  std::array<Channel, 2> channels_{};
  Mode mode_ = Mode::Off;
};

}  // namespace corvane::dsp
