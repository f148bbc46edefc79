#pragma once

// Key-aware harmonic shaping ("Harmony"): narrow band-pass probes on the note frequencies of the
// vocal range cut off-scale partials that stand out from their surroundings and lift decaying
// chord-tone partials, with the action ducked on transients.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "analysis/MusicMode.h"
#include "analysis/Scale.h"
#include "dsp/VectorDispatch.h"

namespace corvane::dsp {

struct KeyScaleSpectralSettings {
  bool enabled = false;
  double amount = 0.0;    // 0 to 1: scales every probe's action
  double maxCutDb = 0.0;  // 0 to 4: cut of an off-scale partial at full strength
  double liftDb = 0.0;    // 0 to 2: lift of a chord-tone partial at full strength
  bool liftEnabled = false;
  double minKeyConfidence = 0.0;  // 0 to 1
  double duck = 0.0;              // 0 to 1: how far transients suspend the action
  double ratioOffsetDb = 0.0;     // 0 to 6: lowers the narrow/wide ratio window
  double minHz = 0.0;             // lowest probe frequency, at least 40
  double maxHz = 0.0;             // highest probe frequency; 2000 when not above 0
  double liftMaxHz = 0.0;         // highest lift probe; 1200 when not above 0
};

class KeyScaleSpectralStage {
 public:
  static constexpr std::size_t kMaxProbes = 128;

  /** `widest` caps the probes' vector width (four lanes with AVX2, else two); every width computes
      the same bits. */
  explicit KeyScaleSpectralStage(SimdLevel widest = SimdLevel::avx2) noexcept;

  /** Rate floored at 8000 Hz; builds the probes for the stored key and clears all state. */
  void prepare(double sampleRate) noexcept;
  /** Clears probe states and envelopes; duck factor 1. */
  void reset() noexcept;
  /** Clamps and stores (NaN counts as the lower bound) and derives the factors. Probes are rebuilt
      only when the frequency limits change, so a key set first still gets the right range. */
  void setSettings(KeyScaleSpectralSettings settings) noexcept;
  /** A root outside 0…11 or mode None means no key. Probes are rebuilt only when the key changes,
      so a changing confidence leaves the filters alone. */
  void setDetectedKey(int root, analysis::MusicMode mode, double confidence) noexcept;
  void process(std::span<float> block) noexcept;
  /** Analysis on the mean of both channels; each channel has its own processing sections. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** The probes as a structure of arrays: a block pass runs neighbouring probes in the lanes of
      one vector, two vectors at a time. */
  struct Probes {
    using ProbeArray = std::array<double, kMaxProbes>;
    ProbeArray frequency{}, weight{};
    std::array<std::uint8_t, kMaxProbes> inScale{};
    ProbeArray nb0{}, na1{}, na2{};          // narrow band-pass (b1 = 0, b2 = -b0)
    ProbeArray wb0{}, wa1{}, wa2{};          // wide band-pass
    ProbeArray an1{}, an2{}, aw1{}, aw2{};   // analysis section states
    std::array<ProbeArray, 2> ps1{}, ps2{};  // processing section states per channel
    ProbeArray narrowEnv{}, wideEnv{}, held{}, action{}, coefficient{};
  };

  [[nodiscard]] bool active() const noexcept { return active_; }
  [[nodiscard]] const KeyScaleSpectralSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] int root() const noexcept { return root_; }
  [[nodiscard]] analysis::MusicMode mode() const noexcept { return static_cast<analysis::MusicMode>(mode_); }
  [[nodiscard]] double confidence() const noexcept { return confidence_; }
  [[nodiscard]] const Scale& scale() const noexcept { return scale_; }
  [[nodiscard]] std::size_t probeCount() const noexcept { return probeCount_; }
  [[nodiscard]] std::size_t cutProbeCount() const noexcept { return cutCount_; }
  [[nodiscard]] std::size_t liftProbeCount() const noexcept { return liftCount_; }
  [[nodiscard]] double probeFrequency(std::size_t i) const noexcept { return i < probeCount_ ? p_.frequency[i] : 0.0; }
  [[nodiscard]] bool probeInScale(std::size_t i) const noexcept { return i < probeCount_ && p_.inScale[i] != 0; }
  [[nodiscard]] double probeWeight(std::size_t i) const noexcept { return i < probeCount_ ? p_.weight[i] : 0.0; }
  /** The gain coefficient a probe applies now (negative cuts, positive lifts). */
  [[nodiscard]] double probeCoefficient(std::size_t i) const noexcept {
    return i < probeCount_ ? p_.coefficient[i] : 0.0;
  }
  /** How many times the probe set has been built (prepare, key changes, limit changes). */
  [[nodiscard]] std::uint64_t probeBuilds() const noexcept { return builds_; }

 private:
  // Longest run of one block pass; a longer host block is taken in such chunks.
  static constexpr std::size_t kChunk = 128;
  // Probes of one run of a block pass: two vectors of four lanes.
  static constexpr std::size_t kMaxLanes = 8;
  using ChunkArray = std::array<double, kChunk>;
  using LaneArray = std::array<double, kChunk * kMaxLanes>;
  // Per-sample quantities of one chunk, shared by every probe.
  struct Chunk {
    ChunkArray left{}, right{}, input{};  // sanitised channels and the analysed signal
    ChunkArray duck{};                    // duck factor after each sample
    ChunkArray gate{};                    // narrow level a probe must exceed to act (infinite when quiet)
    ChunkArray addLeft{}, addRight{};     // the probes' sum per channel
    LaneArray coefficients{}, termsLeft{}, termsRight{};  // one run of probes, lane by lane
  };

  // The per-sample loop a block pass replaced is kept by the tests as their reference.
  friend struct KeyScaleSpectralStageTestAccess;

  struct Limits {
    double bottom = 40.0, top = 2000.0, liftTop = 1200.0;
    bool operator==(const Limits&) const = default;
  };

  template <bool Linked>
  void run(float* left, float* right, std::size_t frames) noexcept;
  template <bool Linked>
  void runChunk(float* left, float* right, std::size_t frames) noexcept;
  /** Transient measure and duck factor over the chunk's analysed signal. */
  void followLevel(std::size_t frames) noexcept;
  void rebuildProbes() noexcept;
  void clearProbeState() noexcept;
  void updateActive() noexcept;
  [[nodiscard]] Limits limits() const noexcept;

  double sampleRate_ = 48000.0;
  KeyScaleSpectralSettings settings_{};
  double cutFactor_ = 0.0, liftFactor_ = 0.0, ratioLow_ = 0.36308, ratioHigh_ = 0.81283;
  int root_ = -1;
  std::uint8_t mode_ = 0;
  double confidence_ = 0.0;
  Scale scale_{};
  bool active_ = false;
  std::size_t probeCount_ = 0, cutCount_ = 0, liftCount_ = 0;
  Limits builtLimits_{};
  std::uint64_t builds_ = 0;
  double fast_ = 0.0, slow_ = 0.0, duckFactor_ = 1.0;
  double k200_ = 0.0, k900_ = 0.0, k1_5_ = 0.0, k150_ = 0.0, k2_5_ = 0.0;  // one-minus coefficients
  Probes p_{};
  Chunk chunk_{};
  VectorDispatch kernels_;
  // In mono the left processing section sees the analysed signal itself, so after a reset it runs
  // as the narrow analysis section and is copied out only when a linked block first needs it.
  bool leftSharesAnalysis_ = true;
};

}  // namespace corvane::dsp
