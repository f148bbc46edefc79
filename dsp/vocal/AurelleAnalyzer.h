#pragma once

// Per-sample analysis of a vocal's upper spectrum for the vocal-character engine: how much of the
// signal sits in five high bands, how transient it is and how harsh it sounds.

#include <array>

#include "dsp/DspConventions.h"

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
  /** Analyses one mono sample and updates the frame. */
  void processSample(float x) noexcept;

  [[nodiscard]] const AnalysisFrame& frame() const noexcept { return frame_; }
  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  /** The designed high-pass and low-pass edges of a band in Hz (low-pass 0 where the band has none). */
  [[nodiscard]] std::array<double, 2> bandEdges(int band) const noexcept;

 private:
  struct Band {
    corvane::dsp::Biquad highPass;
    corvane::dsp::Biquad lowPass;
    bool hasLowPass = false;
    double envelope = 0.0;
    double highPassHz = 0.0;
    double lowPassHz = 0.0;
  };

  double sampleRate_ = 48000.0;
  std::array<Band, kBandCount> bands_{};
  double fullEnvelope_ = 0.0;
  corvane::dsp::Biquad transientHighPass_;
  double transientFast_ = 0.0;
  double transientSlow_ = 0.0;
  double c20_ = 0.0;   // bands and full band
  double c1_5_ = 0.0;  // fast transient envelope
  double c50_ = 0.0;   // slow transient envelope
  AnalysisFrame frame_{};
};

}  // namespace aurelle
