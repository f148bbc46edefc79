#pragma once

// Per-sample analysis of a vocal's upper spectrum for the vocal-character engine: how much of the
// signal sits in five high bands, how transient it is and how harsh it sounds.

#include <array>
#include <cstddef>
#include <span>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"

namespace aurelle {

/** One analysed sample: every member is a share from 0 to 1. */
struct AnalysisFrame {
  float presence = 0.0f;         // 2 to 4.5 kHz
  float upperPresence = 0.0f;    // 4 to 7 kHz
  float brilliance = 0.0f;       // 5.5 to 10 kHz
  float sizzle = 0.0f;           // 7 to 12 kHz
  float air = 0.0f;              // above 10 kHz
  float transient = 0.0f;        // fast against slow envelope of the 5 kHz high band
  float harshness = 0.0f;        // brilliance, transients and the upper bands combined
  float sibilantSustain = 0.0f;  // slow 5 kHz high band over the full band
};

class AurelleAnalyzer {
 public:
  static constexpr int kBandCount = 5;

  /** Designs the band and transient sections for the rate (floored at 1000 Hz) and clears all state. */
  void prepare(double sampleRate) noexcept;
  /** Clears the sections, the envelopes and the frame. */
  void reset() noexcept;
  /** Analyses a run of mono samples; the frame is then that of the last. Where given (as long as
      the input), `harshness` and `brilliance` receive every sample's value as the frame held it. */
  void process(std::span<const float> input, std::span<float> harshness = {},
               std::span<float> brilliance = {}) noexcept;

  [[nodiscard]] const AnalysisFrame& frame() const noexcept { return frame_; }
  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  /** The designed high-pass and low-pass edges of a band in Hz (low-pass 0 where the band has none). */
  [[nodiscard]] std::array<double, 2> bandEdges(int band) const noexcept;

 private:
  // Reads the prepared designs for the test that holds the block passes to the per-sample loop.
  friend struct AurelleAnalyzerTestAccess;

  using Lanes2 = corvane::dsp::lanes::Lanes2;
  static constexpr std::size_t kChunk = 64;

  /** Each sample's envelopes within a chunk, between the recursions and the shares. */
  struct ChunkScratch {
    std::array<double, kChunk> upperPresence{}, brilliance{}, sizzle{}, full{}, fast{}, slow{};
  };

  void updateFrame() noexcept;

  double sampleRate_ = 48000.0;
  std::array<std::array<double, 2>, kBandCount> edgesHz_{};
  // The sections run in pairs of lanes: the high-passes of bands 0 and 1, 2 and 3, and of band 4
  // beside the transient's; the low-passes of bands 0 and 1, and 2 and 3 (band 4 has none).
  std::array<corvane::dsp::lanes::PairedBiquad, 3> highPasses_{};
  std::array<corvane::dsp::lanes::PairedBiquad, 2> lowPasses_{};
  // Envelopes in the same pairs: bands 0 and 1, 2 and 3, band 4 and the full band, and the
  // transient's fast and slow followers; each pair's coefficients beside them.
  std::array<Lanes2, 4> envelopes_{};
  std::array<Lanes2, 4> envelopeCoeffs_{};
  AnalysisFrame frame_{};
  ChunkScratch scratch_{};
};

}  // namespace aurelle
