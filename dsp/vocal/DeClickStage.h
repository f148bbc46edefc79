#pragma once

// Click repair: a sample whose third difference stands far above the running envelope and that
// breaks away from its neighbours is replaced by a cubic estimate. Output is delayed by 8 samples.

#include <array>
#include <cstdint>
#include <span>

namespace corvane::dsp {

class DeClickStage {
 public:
  struct Settings {
    bool enabled = false;
    double sensitivity = 8.0;  // 3 to 30: how far above the envelope a click must stand
    std::uint64_t maxRun = 4;  // 1 to 8 consecutive repairs
  };

  struct Channel {
    std::array<double, 32> ring{};
    std::uint64_t writeIndex = 0;
    double envelope = 0.0;
    std::uint64_t run = 0;
  };

  static constexpr int kDelaySamples = 8;

  /** Sets the envelope coefficients for the rate (floored at 1000 Hz) and clears both channels. */
  void prepare(double sampleRate) noexcept;
  /** Clears both channels and the repair count. */
  void reset() noexcept;
  /** Stores the record, clamping sensitivity and maxRun. */
  void setSettings(Settings settings) noexcept;
  /** Runs channel one over the span when enabled; disabled, the span is untouched. */
  void process(std::span<float> samples) noexcept;
  /** Runs channel one over left and channel two over right when enabled. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;
  /** One sample in, the (possibly repaired) sample of eight samples before out. */
  double processSample(Channel& channel, double x) noexcept;

  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
  /** Samples repaired since the last prepare or reset. */
  [[nodiscard]] std::uint64_t repairedSamples() const noexcept { return repaired_; }

 private:
  Settings settings_{};
  std::array<Channel, 2> channels_{};
  double attack_ = 0.0;
  double release_ = 0.0;
  std::uint64_t repaired_ = 0;
};

}  // namespace corvane::dsp
