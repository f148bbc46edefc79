#pragma once

// Vocal overdrive: a drive-dependent filter set around an anti-aliased soft clipper, mixed with the
// dry signal by the smoothed drive itself, so it fades in and out over about 5 ms.

#include <array>
#include <atomic>
#include <cstddef>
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
  friend struct VocalOverdriveStageTestAccess;  // the block-pass test reads the settings and designs

  static constexpr std::size_t kChunk = 64;

  /** The filter sections (high-pass, scoop, bite, then the darkening shelf after the clipper) and
      the gains around the clipper for one drive. */
  struct Design {
    std::array<BiquadCoefficients, 4> sections{};
    double preGain = 1.0;
    double postGain = 1.0;
  };

  /** One chunk's drive and the designs in force across it: design j from sample start[j] on. A
      design is rebuilt at most once a sample, so a chunk holds at most kChunk of them. Each
      channel's samples sit at channel·kChunk. */
  struct ChunkScratch {
    std::array<double, kChunk> wet{};
    std::array<double, 2 * kChunk> dry{}, clipperIn{}, logCosh{}, exponential{};
    std::array<std::size_t, 2 * kChunk> pastKnee{};  // where each value of logCosh belongs
    std::array<std::size_t, kChunk + 1> start{};
    std::array<Design, kChunk> designs{};
  };

  struct Channel {
    std::array<Biquad, 4> sections{};  // their states; the coefficients are the design's in force
    double clipperInput = 0.0;
    double clipperAntiderivative = 0.0;
  };

  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;
  void processChunk(std::array<float*, 2> data, std::size_t m, int channelCount, double target) noexcept;
  template <std::size_t Channels>
  void processChannelsChunk(std::array<float*, 2> data, std::size_t m, std::size_t designCount) noexcept;
  [[nodiscard]] Design designFor(double drive) const noexcept;
  [[nodiscard]] double driveTarget() const noexcept;

  std::atomic<std::uint8_t> mode_{0};
  std::atomic<double> drive_{0.0};
  static_assert(std::atomic<std::uint8_t>::is_always_lock_free && std::atomic<double>::is_always_lock_free);

  double sampleRate_ = 48000.0;
  double smoothedDrive_ = 0.0;
  double builtDrive_ = -1.0;
  double smoothingCoeff_ = 0.0;
  Design design_{};
  std::array<Channel, 2> channels_{};
  ChunkScratch scratch_;
};

}  // namespace corvane::dsp
