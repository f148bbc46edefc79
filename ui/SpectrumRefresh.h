#pragma once
// The spectrum view's analysis, apart from any component: it copies the newest samples from the
// feed, drops a copy the writer may have overtaken, and turns the samples into waveform columns and
// a smoothed spectrum, hashing its input and its result so that unchanged work is skipped. It owns
// every buffer, the transform and the window, so a refresh allocates nothing.
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <complex>
#include <cstdint>

#include "ui/SpectrumSource.h"

namespace corvane::ui {

class SpectrumRefresh {
 public:
  static constexpr int kFrameSize = 8192;
  static constexpr int kFftOrder = 13;
  static constexpr int kBins = kFrameSize / 2 + 1;
  static constexpr int kColumns = 480;
  static constexpr float kFloorDb = -90.0f;

  /** What a refresh did, so the view knows whether to rebuild its paths and whether to repaint. */
  enum class Outcome {
    discarded,         // the writer overtook the copy: nothing changed
    samplesUnchanged,  // the same samples as last time, already shown: nothing analysed
    displayUnchanged,  // analysed, but the shown data hashes as before
    displayChanged,    // analysed, and the picture changed
  };

  /** Result of taking the newest samples from a feed. */
  struct Copy {
    enum class Status { unusable, overrun, copied } status = Status::unusable;
    int count = 0;  // samples copied, oldest first
  };

  SpectrumRefresh();

  /** Pulls, checks and analyses the feed's newest samples; `displayMode` (0 waveform, 1 spectrum)
      is part of what the picture shows. */
  Outcome refreshFromSource(const SpectrumSource& source, int displayMode) noexcept;

  /** The view has no area: the next refresh analyses even unchanged samples. */
  void markDisplayStale() noexcept { displayUnchanged = false; }

  /** Copies the newest min(position, capacity, kFrameSize) samples into `destination` and checks the
      position again: a copy is an overrun when the position went back, or when the writer, counting
      the samples it may not have published yet, could have reached the oldest sample copied. */
  static Copy copyNewest(const SpectrumSource& source, float* destination) noexcept;

  /** Lowest and highest value of each column of the first n samples (columns of n·c/count up to
      n·(c+1)/count); returns the column count min(n, kColumns). Columns beyond it are set to 0. */
  static int computeColumns(const float* samples, int n, float* columnMin, float* columnMax) noexcept;

  /** Puts n samples, less their mean, in the middle of a kFrameSize frame of zeros. */
  static void loadFrame(const float* samples, int n, float* frame) noexcept;

  /** A new level after a previous one: fast rise, slow fall. */
  [[nodiscard]] static float smoothLevel(float previousDb, float newDb) noexcept;

  [[nodiscard]] const std::array<float, kFrameSize>& samples() const noexcept { return samples_; }
  [[nodiscard]] const std::array<float, kColumns>& columnMin() const noexcept { return columnMin_; }
  [[nodiscard]] const std::array<float, kColumns>& columnMax() const noexcept { return columnMax_; }
  [[nodiscard]] const std::array<float, kBins>& smoothedDb() const noexcept { return smoothedDb_; }
  [[nodiscard]] int columnCount() const noexcept { return columnCount_; }
  [[nodiscard]] int sampleCount() const noexcept { return sampleCount_; }
  [[nodiscard]] double sampleRate() const noexcept { return lastSampleRate; }
  [[nodiscard]] bool isSmoothingPrimed() const noexcept { return smoothingPrimed; }

 private:
  void analyseSpectrum(int n, double rate) noexcept;
  [[nodiscard]] std::uint64_t hashDisplay(int displayMode) const noexcept;

  std::array<float, kFrameSize> samples_{};
  std::array<float, kFrameSize> scratch{};
  std::array<float, kColumns> columnMin_{};
  std::array<float, kColumns> columnMax_{};
  std::array<float, kBins> smoothedDb_{};
  // The real 8192-point transform runs as a complex one of half the length over the frame's even
  // and odd samples, untangled with the twiddles: half the framework's cost for a real frame.
  std::array<float, kFrameSize> frame{};
  std::array<std::complex<float>, kFrameSize / 2> packed{};
  std::array<std::complex<float>, kFrameSize / 2> transformed{};
  std::array<std::complex<float>, kFrameSize / 2> twiddles{};  // e^(-2 pi i k / kFrameSize)
  juce::dsp::FFT halfTransform{kFftOrder - 1};
  juce::dsp::WindowingFunction<float> window{static_cast<std::size_t>(kFrameSize),
                                             juce::dsp::WindowingFunction<float>::hann, true};
  int columnCount_ = 0;
  int sampleCount_ = 0;
  double lastSampleRate = 0.0;
  bool smoothingPrimed = false;
  std::uint64_t sampleHash = 0;
  std::uint64_t displayHash = 0;
  bool displayUnchanged = false;
};

}  // namespace corvane::ui
