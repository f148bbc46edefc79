#pragma once

// Repairs a stereo pair with one dead side (a mono microphone on one input of a stereo interface, a
// file recorded on one track): the dead side takes the live side's signal. A side is dead once it
// has stayed at or below -70.5 dBFS for 50 ms, counted sample by sample across blocks, so a
// zero crossing, a short gap or the host's block size never decides it. The copy fades in and out
// over 10 ms, so a side that dies or revives under a playing signal does not click.

#include <array>
#include <span>

namespace corvane::dsp {

class DeadChannelRepair {
 public:
  /** A side whose samples stay at or below this magnitude (about -70.5 dBFS) is silent. */
  static constexpr float kSilentPeak = 0.0003f;
  /** How long a side must stay silent to count as dead. */
  static constexpr double kJudgeSeconds = 0.05;
  /** How long the copy takes to fade in or out. */
  static constexpr double kFadeSeconds = 0.01;

  /** Sets the judging and fading lengths for the rate (8 kHz to 768 kHz) and clears the state. */
  void prepare(double sampleRate) noexcept;
  /** Forgets how long each side has been silent and stops any copy at once. */
  void reset() noexcept;
  /** Repairs the pair in place; both spans have the same length (the shorter one counts). */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** Which side takes the other's signal (or fades out of doing so). */
  enum class Copy { none, leftIntoRight, rightIntoLeft };
  [[nodiscard]] Copy copy() const noexcept { return copy_; }
  /** The share of the live side's signal in the dead side, 0 to 1. */
  [[nodiscard]] double copyGain() const noexcept { return gain_; }
  [[nodiscard]] int judgeSamples() const noexcept { return judgeSamples_; }
  [[nodiscard]] int fadeSamples() const noexcept { return static_cast<int>(1.0 / fadeStep_ + 0.5); }

 private:
  int judgeSamples_ = 2400;
  double fadeStep_ = 1.0 / 480.0;
  // Silent samples in a row on each side, saturating at the judging length.
  std::array<int, 2> silentRun_{};
  Copy copy_ = Copy::none;
  double gain_ = 0.0;
  bool bothDead_ = false;
};

}  // namespace corvane::dsp
