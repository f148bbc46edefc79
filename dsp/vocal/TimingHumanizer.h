#pragma once

// Follows a tempo grid and delays early vocal onsets towards the beat, by at most 30 ms, through a
// slewed, linearly interpolated delay line. Settings and the published delay are atomics, so the
// message thread may write and read them while audio runs.

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace corvane::dsp {

struct TimingHumanizerSettings {
  double amount = 0.0;      // 0 to 1
  double tempoBpm = 0.0;    // 0 to 300
  double confidence = 0.0;  // 0 to 1: confidence of the tempo
};

class TimingHumanizer {
 public:
  /** Rate non-finite 48000, else 8000 to 768000; allocates and clears both delay rings. */
  void prepare(double sampleRate, int maxBlock);
  /** Clears the rings and all state; publishes a delay of 0. */
  void reset() noexcept;
  /** Sanitised and stored as atomics; safe from any thread. */
  void setSettings(const TimingHumanizerSettings& settings) noexcept;
  /** In place; `right` is processed only when its length equals `left`'s (empty for mono). */
  void process(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] TimingHumanizerSettings settings() const noexcept;
  /** The delay applied at the end of the last block, in milliseconds. */
  [[nodiscard]] float currentDelayMs() const noexcept { return delayMs_.load(); }
  [[nodiscard]] double currentDelaySamples() const noexcept { return delay_; }
  [[nodiscard]] double targetDelaySamples() const noexcept { return target_; }
  [[nodiscard]] std::size_t ringLength() const noexcept { return ringLength_; }

 private:
  template <bool Stereo>
  void run(float* left, float* right, std::size_t frames, bool active, double amount, double confidence) noexcept;
  void clearState() noexcept;

  double sampleRate_ = 48000.0;
  std::size_t ringLength_ = 0;
  std::size_t writeIndex_ = 0;
  std::vector<float> ringLeft_, ringRight_;
  double fastOneMinus_ = 0.0;  // 4 ms
  double slowOneMinus_ = 0.0;  // 80 ms
  double fast_ = 0.0, slow_ = 0.0;
  double refractory_ = 0.0;  // samples between onsets
  double sinceOnset_ = 1e9;
  double period_ = 0.0, phase_ = 0.0;
  bool locked_ = false;
  double target_ = 0.0, delay_ = 0.0;  // samples
  std::atomic<float> amount_{0.0f}, tempoBpm_{0.0f}, confidence_{0.0f};
  std::atomic<float> delayMs_{0.0f};
};

}  // namespace corvane::dsp
