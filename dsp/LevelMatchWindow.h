#pragma once

// The level match's measurement: the input's and the processed output's power summed over windows
// of a fixed 20 ms, counted sample by sample across blocks, and at the end of each window the gain
// that brings the output back to the input's level. Windows of fixed length make the correction
// the same whatever block size the host uses; a level judged per block would follow a single
// sample's ratio in one-sample blocks.

namespace corvane::dsp {

class LevelMatchWindow {
 public:
  static constexpr double kWindowSeconds = 0.02;
  /** Below this level (of either side) a window leaves the correction as it stands. */
  static constexpr double kGateDb = -60.0;
  /** The correction never exceeds this, either way. */
  static constexpr double kLimitDb = 12.0;

  /** Sets the window length for the rate (8 kHz to 768 kHz) and starts a new window. */
  void prepare(double sampleRate) noexcept;
  /** Starts a new window, dropping what the current one summed. */
  void reset() noexcept;

  /** Adds one sample's mean square over the channels, of the input and of the output. Returns true
      when this sample ends a window both of whose levels pass the gate; `correctionGain` then
      holds its correction. */
  bool add(double inputSquare, double outputSquare) noexcept;
  /** The last correction as a linear gain (1 until a window has passed the gate). */
  [[nodiscard]] float correctionGain() const noexcept { return correction_; }
  [[nodiscard]] int windowSamples() const noexcept { return length_; }

 private:
  int length_ = 960;
  int count_ = 0;
  double inputSum_ = 0.0;
  double outputSum_ = 0.0;
  float correction_ = 1.0f;
};

}  // namespace corvane::dsp
