#pragma once

// Tames momentary resonances of a vocal: up to 32 narrow bands each compare their momentary level
// with what their spectral neighbourhood suggests, and the excess part of an offending band is
// subtracted from the signal (out = x - Σ (1 - gᵢ)·yᵢ).

#include <array>
#include <cstddef>
#include <span>

#include "dsp/DspConventions.h"
#include "dsp/VectorDispatch.h"

namespace corvane::dsp {

class ResonanceSuppressor {
 public:
  static constexpr std::size_t kMaxBands = 32;

  /** `widest` caps the bands' vector width (four lanes with AVX2, else two); every width computes
      the same bits. */
  explicit ResonanceSuppressor(SimdLevel widest = SimdLevel::avx2) noexcept;

  struct Settings {
    bool enabled = false;      // subtract the excess; when false the analysis runs and the input passes
    double depth = 0.0;        // 0 to 1: scales every reduction
    double thresholdDb = 6.0;  // 0 to 24: rise above the expected level before a band is reduced
    double maxDb = 9.0;        // 0 to 18: largest reduction of one band
    double attackMs = 15.0;    // 5 to 120: gain fall time
    double releaseMs = 60.0;   // 10 to 400: gain rise time
  };

  /** Builds the bands that fit below 0.45·rate (floored at 1000 Hz) and clears all state. */
  void prepare(double sampleRate) noexcept;
  /** Clears the states, envelopes and held excesses and restarts the warm-up; all gains 1. */
  void reset() noexcept;
  /** Stores the record clamped to its ranges (a non-finite value takes its lower bound). */
  void setSettings(Settings settings) noexcept;
  void process(std::span<float> block) noexcept;
  /** Both channels share one analysis (the mean of their band signals), so both are reduced alike. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
  [[nodiscard]] std::size_t bandCount() const noexcept { return bandCount_; }
  /** Centre of band i in Hz (before the cap at 0.49·rate). */
  [[nodiscard]] static double bandCentreHz(std::size_t band) noexcept;
  /** The current gain of a band (1 for a band that does not exist). */
  [[nodiscard]] double bandGain(std::size_t band) const noexcept;

  /** The bands as a structure of arrays over all 32 slots (unused slots have zero coefficients
      and gain 1): a block pass runs a group of neighbouring bands in the lanes of one vector. */
  struct Bands {
    using BandArray = std::array<double, kMaxBands>;
    BandArray b0{}, a1{}, a2{};           // band-pass: b1 = 0, b2 = -b0
    std::array<BandArray, 2> s1{}, s2{};  // section states per channel
    BandArray fast{}, medium{}, slow{};   // power envelopes
    BandArray held{};                     // held neighbour excess, dB
    BandArray target{}, gain{};
  };

 private:
  // Samples between two updates of the targets: a block pass runs up to the next update.
  static constexpr std::size_t kUpdateInterval = 32;
  using SegmentArray = std::array<double, kUpdateInterval>;
  // Per-sample quantities of one segment.
  struct Segment {
    SegmentArray left{}, right{};                                           // sanitised input
    std::array<double, 2 * kUpdateInterval> removedLeft{}, removedRight{};  // even and odd bands' sums
  };

  // The per-sample loop a block pass replaced is kept by the tests as their reference.
  friend struct ResonanceSuppressorTestAccess;

  template <bool Linked>
  void run(float* left, float* right, std::size_t frames) noexcept;
  template <bool Linked>
  void runSegment(float* left, float* right, std::size_t frames) noexcept;
  void updateTargets() noexcept;
  /** The neighbourhood of each of the first n (more than 7) bands: the mean of the medium levels
      `A` (dB) two to six bands away on both sides, the two outermost bands on each side
      extrapolated from the slope next to them (at most 12 dB a band). */
  [[nodiscard]] static std::array<double, kMaxBands> neighbourhoodLevels(const std::array<double, kMaxBands>& A,
                                                                         std::size_t n) noexcept;
  void computeTimeCoefficients() noexcept;
  void layOutNeighbours() noexcept;

  double sampleRate_ = 48000.0;
  std::size_t bandCount_ = 0;
  Settings settings_{};
  Bands bands_{};
  Segment segment_{};
  VectorDispatch kernels_;
  int counter_ = 0;
  bool initialised_ = false;
  int warmUpCount_ = 0;
  int warmUpLength_ = 1;
  double cFast_ = 0.0, cMedium_ = 0.0, cSlowRise_ = 0.0, cSlowFall_ = 0.0;
  double cAttack_ = 0.0, cRelease_ = 0.0, cHold_ = 0.0;

  // The update takes each band's neighbour excess as the median of ten slots, D two to six bands
  // below and above; a slot without a band (near an edge) holds -inf or +inf so that the missing
  // ones balance around the median. Both depend on the band count only, so prepare() lays them out.
  static constexpr std::size_t kNeighbourSlots = 10;
  struct NeighbourLayout {
    std::array<std::array<double, kMaxBands>, kNeighbourSlots> fill{};  // 0 where the neighbour exists
    std::array<long long, kMaxBands> oddCount{};  // all bits set where a band has an odd number of neighbours
  };
  NeighbourLayout neighbours_{};
};

}  // namespace corvane::dsp
