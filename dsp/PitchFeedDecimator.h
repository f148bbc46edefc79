#pragma once

// The feed from the chain into the live pitch analyser: one channel chosen from a stereo pair, low
// passed and decimated to at most 24 kHz. The louder channel (energies over 20 ms) takes over only
// clearly, at 1.5 times the other, and then holds for 1024 decimated samples, so a voice panned
// between the two does not make the analyser flip channels. Two one-pole low-passes at 4 kHz and
// a mean over each decimation group keep the analysis band free of aliases.

#include <span>

namespace corvane::dsp {

class PitchFeedDecimator {
 public:
  /** The decimation (the smallest power of two that brings the rate to 24 kHz or under) and the
      coefficients for the rate; clears the state. */
  void prepare(double sampleRate) noexcept;
  /** Clears the filters, the group sum and the channel choice; decimation and coefficients stay. */
  void reset() noexcept { state_ = {}; }

  /** Feeds a block (`right` empty for mono) and hands every finished decimated sample to
      `sink(index, sample)`, where `index` is the input sample that completed it. */
  template <typename Sink>
  void process(std::span<const float> left, std::span<const float> right, Sink&& sink) noexcept {
    const bool stereo = !right.empty();
    for (std::size_t i = 0; i < left.size(); ++i) {
      float sample = 0.0f;
      if (push(left[i], stereo ? right[i] : 0.0f, stereo, sample)) sink(i, sample);
    }
  }

  [[nodiscard]] int decimation() const noexcept { return coefficients_.decimation; }
  [[nodiscard]] double lowPassCoefficient() const noexcept { return coefficients_.lowPass; }
  [[nodiscard]] int chosenChannel() const noexcept { return state_.chosenChannel; }

 private:
  /** One input frame; true when it completes a decimated sample, written to `out`. */
  bool push(float left, float right, bool stereo, float& out) noexcept;

  struct Coefficients {
    int decimation = 1;
    double lowPass = 1.0;
    double energy = 0.0;
    int hold = 1024;
  } coefficients_;
  struct State {
    int sampleCount = 0;
    double sum = 0.0;
    double lowPass1 = 0.0;
    double lowPass2 = 0.0;
    double energyLeft = 0.0;
    double energyRight = 0.0;
    int chosenChannel = 0;
    int holdCount = 0;
  } state_;
};

}  // namespace corvane::dsp
