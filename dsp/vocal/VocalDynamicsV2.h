#pragma once

// Two-stage vocal compressor with a high-passed side chain: stage 1 on a peak envelope with a short
// release that backs off for transients, stage 2 on an RMS envelope with a longer release. Both
// releases follow the host tempo; an automatic threshold offset follows the long-term level and
// make-up follows the smoothed total reduction. Fades in and out over 5 ms.

#include <array>
#include <atomic>
#include <cstddef>
#include <span>

namespace corvane::dsp {

struct VocalDynamicsV2Settings {
  bool enabled = false;
  double inputDb = 0.0;  // -24 to 24
  bool autoThreshold = false;
  double autoTargetDb = -15.0;       // -36 to -6
  double stage1ThresholdDb = -12.0;  // -60 to 6
  double stage1Ratio = 5.0;          // 1 to 40
  double stage1KneeDb = 5.0;         // 0 to 24
  double stage1AttackMs = 0.7;       // 0.05 to 80
  double stage1ReleaseMs = 55.0;     // 5 to 2000
  double stage1RangeDb = 12.0;       // 0 to 36
  double stage2ThresholdDb = -20.0;  // -60 to 6
  double stage2Ratio = 2.2;          // 1 to 20
  double stage2KneeDb = 7.0;         // 0 to 30
  double stage2AttackMs = 18.0;      // 0.5 to 500
  double stage2ReleaseMs = 260.0;    // 20 to 5000
  double stage2RangeDb = 8.0;        // 0 to 30
  double sidechainHpHz = 110.0;      // 20 to 500
  double crestWeight = 0.35;         // 0 to 1
  double mix = 1.0;                  // 0 to 1
  bool makeup = false;
  double makeupWeight = 0.65;  // 0 to 1
  double maxMakeupDb = 6.0;    // 0 to 18
  double outputDb = 0.0;       // -24 to 24
};

class VocalDynamicsV2 {
 public:
  /** Starts with the default settings (disabled). */
  VocalDynamicsV2() noexcept;
  /** Sets the rate (non-finite 48000, clamped to 8000..768000) and clears all running state.
      Does not allocate, so it may run on the audio thread. */
  void prepare(double sampleRate) noexcept;
  /** Clears all running state and the published values. */
  void reset() noexcept;
  /** Stores the sanitised settings; safe to call from another thread while audio runs. */
  void setSettings(VocalDynamicsV2Settings settings) noexcept;
  /** The host tempo the releases follow: kept when finite and 40..300 BPM, else none. */
  void setHostTempoBpm(double bpm) noexcept;
  void process(std::span<float> samples) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** Reduction of both stages together at the end of the last block, dB. */
  [[nodiscard]] float gainReductionDb() const noexcept { return publishedTotalDb_; }
  [[nodiscard]] float stage1ReductionDb() const noexcept { return publishedStage1Db_; }
  [[nodiscard]] float stage2ReductionDb() const noexcept { return publishedStage2Db_; }
  [[nodiscard]] float makeupDb() const noexcept { return publishedMakeupDb_; }

 private:
  friend struct VocalDynamicsV2TestAccess;  // the block-pass test reads the settings and prepared state

  enum Field : std::size_t {
    kEnabled,
    kInputDb,
    kAutoThreshold,
    kAutoTargetDb,
    kStage1ThresholdDb,
    kStage1Ratio,
    kStage1KneeDb,
    kStage1AttackMs,
    kStage1ReleaseMs,
    kStage1RangeDb,
    kStage2ThresholdDb,
    kStage2Ratio,
    kStage2KneeDb,
    kStage2AttackMs,
    kStage2ReleaseMs,
    kStage2RangeDb,
    kSidechainHpHz,
    kCrestWeight,
    kMix,
    kMakeup,
    kMakeupWeight,
    kMaxMakeupDb,
    kOutputDb,
    kFieldCount
  };

  static constexpr std::size_t kChunk = 64;

  /** The per-sample quantities of one chunk, passed between the chunk's batches. */
  struct ChunkScratch {
    std::array<std::array<double, kChunk>, 2> dry{};
    std::array<double, kChunk> meanSquare{}, rms{}, level{}, peakDb{}, crest{}, longTerm{}, autoTime{};
    std::array<double, kChunk> target1{}, target2{}, release1{}, release2{}, release1Coeff{}, release2Coeff{}, gain{};
    std::array<bool, kChunk> autoGated{}, longTermKnown{};
  };

  /** What a block takes from the settings, the host tempo and the rate, once at its start. */
  struct BlockSettings {
    double release1Ms, release2Ms, inputGain, outputMultiplier, hp, attack1Ms, attack2Ms;
    double peakAttack, peakRelease, msAttack, msRelease, makeupCoeff, autoCoeff;
    double n1Rise, n1Fall, n2Rise, n2Fall, totalRise, totalFall;
    double slope1, slope2, threshold1, threshold2, knee1, knee2, range1, range2, crestWeight;
    bool autoThreshold;
    double autoTarget;
    bool makeup;
    double makeupWeight, maxMakeup;
  };

  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;
  [[nodiscard]] BlockSettings blockSettings() const noexcept;
  void clearRunningState() noexcept;
  [[nodiscard]] double field(Field f) const noexcept { return fields_[f].load(std::memory_order_relaxed); }

  // Written by the message thread while audio runs: one 32-bit word per member, read at block start.
  std::array<std::atomic<float>, kFieldCount> fields_{};
  std::atomic<float> hostTempoBpm_{0.0f};
  static_assert(std::atomic<float>::is_always_lock_free);

  double sampleRate_ = 48000.0;
  double rampStep_ = 1.0;

  std::array<double, 2> previousInput_{};
  std::array<double, 2> sidechain_{};
  double peakEnvelope_ = 0.0;
  double meanSquareEnvelope_ = 0.0;
  double stage1Db_ = 0.0;
  double stage2Db_ = 0.0;
  double stage1Normalised_ = 0.0;
  double stage2Normalised_ = 0.0;
  double autoMeanSquare_ = 0.0;
  double autoFill_ = 0.0;
  double autoTime_ = 0.0;
  double smoothedTotalDb_ = 0.0;
  double makeupGainDb_ = 0.0;
  double mixCurrent_ = 0.0;

  float publishedStage1Db_ = 0.0f;
  float publishedStage2Db_ = 0.0f;
  float publishedTotalDb_ = 0.0f;
  float publishedMakeupDb_ = 0.0f;
  ChunkScratch scratch_;
};

}  // namespace corvane::dsp
