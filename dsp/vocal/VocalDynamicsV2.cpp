/*
 * Compresses vocal audio in place with two detectors whose reductions add in dB, then fades the
 * result against the dry signal. Settings and tempo arrive as relaxed atomics, and each block that
 * is not bypassed turns them into one set of coefficients before its samples run. Each chunk then
 * goes from side chain to levels, targets, smoothed reductions and gains, with the recursive state
 * carried in members from chunk to chunk, so one object serves one stream. Call prepare() before
 * audio: until then the mix ramp's step is 1 and the fade is a jump.
 */
#include "dsp/vocal/VocalDynamicsV2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

// exp(-1/max(T·rate, 1)), and 0 (follow at once) for a time that is not positive.
double coefficient(double seconds, double rate) noexcept {
  return seconds > 0.0 ? smoothingCoefficientFloored(seconds, rate) : 0.0;
}

// Gain of a dB value for the gain stages: capped at +36 dB, 1e-6 below -120 dB.
double cappedGain(double db) noexcept { return db < -120.0 ? 1e-6 : std::pow(10.0, std::min(db, 36.0) / 20.0); }

/** coefficient() of each time in one batch. */
void coefficients(std::span<const double> seconds, std::span<double> out, double rate) noexcept {
  // The floor of 1 keeps the division finite for a zero time. For example, 1 ms at 48 kHz gives
  // -1/48.
  for (std::size_t i = 0; i < seconds.size(); ++i) out[i] = -1.0 / std::max(seconds[i] * rate, 1.0);
  vectormath::exp(out, out);
  // The negated test also catches NaN, which a plain `<= 0` would let through.
  for (std::size_t i = 0; i < seconds.size(); ++i)
    if (!(seconds[i] > 0.0)) out[i] = 0.0;
}

/** cappedGain() of each level in place, in one batch: the powers through exp10, within a few ulp
    of the power function. */
void cappedGains(std::span<double> db) noexcept {
  std::array<double, 64> exponent{};
  for (std::size_t start = 0; start < db.size(); start += exponent.size()) {
    const std::size_t m = std::min(exponent.size(), db.size() - start);
    const std::span<double> e(exponent.data(), m);
    // The exponents go to a separate buffer because the loop after the batch still compares the
    // original dB values with -120. A level of +6 dB gives 0.3, a gain of about 2.
    for (std::size_t i = 0; i < m; ++i) e[i] = std::min(db[start + i], 36.0) / 20.0;
    vectormath::exp10(e, e);
    for (std::size_t i = 0; i < m; ++i) db[start + i] = db[start + i] < -120.0 ? 1e-6 : e[i];
  }
}

// Static curve with a soft knee of width `knee` around the threshold (hard when the knee is 0).
double kneeCurve(double excess, double knee, double slope) noexcept {
  // Both ends of the quadratic meet the straight parts. With knee 6 and slope 0.8, an excess of 0
  // gives 0.8 * 9 / 12 = 0.6 dB, and an excess of 3 gives 0.8 * 36 / 12 = 2.4 dB, the same as
  // slope * excess.
  if (knee > 0.0) {
    if (excess <= -knee / 2.0) return 0.0;
    if (excess >= knee / 2.0) return slope * excess;
    const double t = excess + knee / 2.0;
    return slope * t * t / (2.0 * knee);
  }
  return excess > 0.0 ? slope * excess : 0.0;
}

// Keeps a NaN or infinity from circulating in a recursion for good, and ends decaying tails long
// before they reach denormal numbers.
void flushTiny(double& v) noexcept {
  if (!std::isfinite(v) || std::abs(v) < 1e-20) v = 0.0;
}

}  // namespace

// The atomics start at zero, which is outside the range of several settings (a ratio of 0, for
// one), so the defaults are stored before anything can read them.
VocalDynamicsV2::VocalDynamicsV2() noexcept { setSettings({}); }

// Each member is a separate relaxed store, so a block that starts midway can see new values beside
// old ones. Code that reads them must not assume that two fields come from the same call.
void VocalDynamicsV2::setSettings(VocalDynamicsV2Settings s) noexcept {
  const VocalDynamicsV2Settings d{};
  auto store = [this](Field f, double v) { fields_[f].store(static_cast<float>(v), std::memory_order_relaxed); };
  // Switches travel as 1 or 0 in the float array and are read back against 0.5.
  store(kEnabled, s.enabled ? 1.0 : 0.0);
  store(kInputDb, sanitise(s.inputDb, -24.0, 24.0, d.inputDb));
  store(kAutoThreshold, s.autoThreshold ? 1.0 : 0.0);
  store(kAutoTargetDb, sanitise(s.autoTargetDb, -36.0, -6.0, d.autoTargetDb));
  store(kStage1ThresholdDb, sanitise(s.stage1ThresholdDb, -60.0, 6.0, d.stage1ThresholdDb));
  store(kStage1Ratio, sanitise(s.stage1Ratio, 1.0, 40.0, d.stage1Ratio));
  store(kStage1KneeDb, sanitise(s.stage1KneeDb, 0.0, 24.0, d.stage1KneeDb));
  store(kStage1AttackMs, sanitise(s.stage1AttackMs, 0.05, 80.0, d.stage1AttackMs));
  store(kStage1ReleaseMs, sanitise(s.stage1ReleaseMs, 5.0, 2000.0, d.stage1ReleaseMs));
  store(kStage1RangeDb, sanitise(s.stage1RangeDb, 0.0, 36.0, d.stage1RangeDb));
  store(kStage2ThresholdDb, sanitise(s.stage2ThresholdDb, -60.0, 6.0, d.stage2ThresholdDb));
  store(kStage2Ratio, sanitise(s.stage2Ratio, 1.0, 20.0, d.stage2Ratio));
  store(kStage2KneeDb, sanitise(s.stage2KneeDb, 0.0, 30.0, d.stage2KneeDb));
  store(kStage2AttackMs, sanitise(s.stage2AttackMs, 0.5, 500.0, d.stage2AttackMs));
  store(kStage2ReleaseMs, sanitise(s.stage2ReleaseMs, 20.0, 5000.0, d.stage2ReleaseMs));
  store(kStage2RangeDb, sanitise(s.stage2RangeDb, 0.0, 30.0, d.stage2RangeDb));
  store(kSidechainHpHz, sanitise(s.sidechainHpHz, 20.0, 500.0, d.sidechainHpHz));
  store(kCrestWeight, sanitise(s.crestWeight, 0.0, 1.0, d.crestWeight));
  store(kMix, sanitise(s.mix, 0.0, 1.0, d.mix));
  store(kMakeup, s.makeup ? 1.0 : 0.0);
  store(kMakeupWeight, sanitise(s.makeupWeight, 0.0, 1.0, d.makeupWeight));
  store(kMaxMakeupDb, sanitise(s.maxMakeupDb, 0.0, 18.0, d.maxMakeupDb));
  store(kOutputDb, sanitise(s.outputDb, -24.0, 24.0, d.outputDb));
}

void VocalDynamicsV2::setHostTempoBpm(double bpm) noexcept {
  // A stored 0 stands for "no tempo" and sends blockSettings() back to the release times in the
  // settings.
  const bool usable = std::isfinite(bpm) && bpm >= 40.0 && bpm <= 300.0;
  hostTempoBpm_.store(usable ? static_cast<float>(bpm) : 0.0f, std::memory_order_relaxed);
}

void VocalDynamicsV2::prepare(double sampleRate) noexcept {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  // The ramp takes a whole number of samples, at least one: at 48 kHz 240 steps of 1/240.
  rampStep_ = 1.0 / std::max(std::round(0.005 * sampleRate_), 1.0);
  reset();
}

void VocalDynamicsV2::reset() noexcept {
  clearRunningState();
  // With the mix at 0, the next enabled block fades in from the dry signal.
  mixCurrent_ = 0.0;
  publishedStage1Db_ = publishedStage2Db_ = publishedTotalDb_ = publishedMakeupDb_ = 0.0f;
}

// Leaves the mix and the published values alone, because processChannels() also calls this once a
// fade-out has ended.
void VocalDynamicsV2::clearRunningState() noexcept {
  previousInput_ = {};
  sidechain_ = {};
  peakEnvelope_ = meanSquareEnvelope_ = 0.0;
  stage1Db_ = stage2Db_ = stage1Normalised_ = stage2Normalised_ = 0.0;
  autoMeanSquare_ = autoFill_ = autoTime_ = 0.0;
  smoothedTotalDb_ = makeupGainDb_ = 0.0;
}

VocalDynamicsV2::BlockSettings VocalDynamicsV2::blockSettings() const noexcept {
  const double rate = sampleRate_;
  BlockSettings b;
  // Tempo-synced releases: an eighth of a beat for stage 1, half a beat for stage 2.
  const double bpm = hostTempoBpm_.load(std::memory_order_relaxed);
  // At 120 BPM this gives 62.5 ms for stage 1 and 250 ms for stage 2. A tempo replaces both
  // release settings entirely.
  b.release1Ms = bpm > 0.0 ? std::clamp(7500.0 / bpm, 25.0, 190.0) : field(kStage1ReleaseMs);
  b.release2Ms = bpm > 0.0 ? std::clamp(30000.0 / bpm, 100.0, 760.0) : field(kStage2ReleaseMs);

  b.inputGain = cappedGain(field(kInputDb));
  // The gain is applied to the dry sample, which has not had the input gain, so the input gain is
  // folded in here. Input +6 dB with output -6 dB leaves the level about as it was, yet the
  // detectors hear 6 dB more.
  b.outputMultiplier = cappedGain(field(kOutputDb)) * b.inputGain;
  b.hp = std::exp(-2.0 * std::numbers::pi * field(kSidechainHpHz) / rate);
  b.attack1Ms = field(kStage1AttackMs);
  b.attack2Ms = field(kStage2AttackMs);
  b.peakAttack = coefficient(b.attack1Ms / 1000.0, rate);
  b.peakRelease = coefficient(b.release1Ms / 1000.0, rate);
  b.msAttack = coefficient(b.attack2Ms / 1000.0, rate);
  // The RMS detector falls in 0.45 of the release, but no faster than it rises: 260 ms gives 117
  // ms, while a 500 ms attack with a 20 ms release gives 500 ms.
  b.msRelease = coefficient(std::max(0.45 * b.release2Ms, b.attack2Ms) / 1000.0, rate);
  b.makeupCoeff = coefficient(0.065, rate);
  b.autoCoeff = coefficient(3.0, rate);
  b.n1Rise = coefficient(0.025, rate);
  b.n1Fall = coefficient(0.420, rate);
  b.n2Rise = coefficient(0.090, rate);
  b.n2Fall = coefficient(1.4, rate);
  b.totalRise = coefficient(0.090, rate);
  b.totalFall = coefficient(0.500, rate);
  // The slope is the reduction per dB above the threshold: ratio 5 gives 0.8, and ratio 1 gives 0,
  // so the stage does nothing.
  b.slope1 = 1.0 - 1.0 / std::max(field(kStage1Ratio), 1.0);
  b.slope2 = 1.0 - 1.0 / std::max(field(kStage2Ratio), 1.0);
  b.threshold1 = field(kStage1ThresholdDb);
  b.threshold2 = field(kStage2ThresholdDb);
  b.knee1 = field(kStage1KneeDb);
  b.knee2 = field(kStage2KneeDb);
  b.range1 = field(kStage1RangeDb);
  b.range2 = field(kStage2RangeDb);
  b.crestWeight = field(kCrestWeight);
  b.autoThreshold = field(kAutoThreshold) >= 0.5;
  b.autoTarget = field(kAutoTargetDb);
  b.makeup = field(kMakeup) >= 0.5;
  b.makeupWeight = field(kMakeupWeight);
  b.maxMakeup = field(kMaxMakeupDb);
  return b;
}

void VocalDynamicsV2::process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }

void VocalDynamicsV2::processLinked(std::span<float> left, std::span<float> right) noexcept {
  processChannels(left, right, true);
}

void VocalDynamicsV2::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  // With unequal lengths the tail of the longer channel is left untouched.
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  const int channelCount = stereo ? 2 : 1;
  std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
  const double rate = sampleRate_;

  const double mixTarget = field(kEnabled) >= 0.5 ? field(kMix) : 0.0;
  // The exact comparison with 0 works because the ramp below lands exactly on its target. On this
  // path finite samples pass unchanged, without the ±32 clamp.
  if (mixTarget <= 0.0 && mixCurrent_ == 0.0) {
    for (int c = 0; c < channelCount; ++c)
      for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(data[static_cast<std::size_t>(c)][i])) data[static_cast<std::size_t>(c)][i] = 0.0f;
    publishedStage1Db_ = publishedStage2Db_ = publishedTotalDb_ = publishedMakeupDb_ = 0.0f;
    return;
  }

  const BlockSettings b = blockSettings();

  // The block runs in chunks, pass by pass: the recursions sample by sample as before, the
  // logarithms, the release coefficients and the gains of a chunk each in one batch.
  const std::array<float*, 2> blockData = data;
  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t m = std::min(kChunk, n - start);
    // The scratch holds nothing that a later chunk relies on. Its autoTime entries are written
    // only for gated samples, so read them only where autoGated is set.
    ChunkScratch& w = scratch_;
    // Limits each batch to the m entries filled, since the last chunk may be shorter.
    const auto first = [m](auto& a) { return std::span<double>(a.data(), m); };
    for (int c = 0; c < channelCount; ++c)
      data[static_cast<std::size_t>(c)] = blockData[static_cast<std::size_t>(c)] + start;

    // The side chain and its two envelopes, which nothing downstream feeds back into.
    for (std::size_t i = 0; i < m; ++i) {
      double peak = 0.0, meanSquare = 0.0;
      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const double r = std::clamp(finiteSample(data[k][i]), -32.0, 32.0);
        w.dry[k][i] = r;
        const double s = b.inputGain * r;
        // A first-order high-pass with its own state per channel. Only the detectors hear it; the
        // audio itself is not filtered.
        sidechain_[k] = b.hp * sidechain_[k] + s - previousInput_[k];
        previousInput_[k] = s;
        flushTiny(sidechain_[k]);
        // The louder channel sets the peak while the power is averaged, so both channels get one
        // gain and the stereo image holds. With 0.5 on one side and silence on the other, the peak
        // is 0.5 and the mean square 0.125.
        peak = std::max(peak, std::abs(sidechain_[k]));
        meanSquare += sidechain_[k] * sidechain_[k];
      }
      if (stereo) meanSquare *= 0.5;
      w.meanSquare[i] = meanSquare;

      smoothTowards(peakEnvelope_, peak, peak > peakEnvelope_ ? b.peakAttack : b.peakRelease);
      smoothTowards(meanSquareEnvelope_, meanSquare, meanSquare > meanSquareEnvelope_ ? b.msAttack : b.msRelease);
      flushTiny(peakEnvelope_);
      flushTiny(meanSquareEnvelope_);
      // The floor of 1e-12 (-240 dB) keeps the division and the logarithms finite in silence.
      const double rms = std::max(std::sqrt(meanSquareEnvelope_), 1e-12);
      w.rms[i] = rms;
      w.level[i] = rms;
      w.peakDb[i] = std::max(peakEnvelope_, 1e-12);
      w.crest[i] = std::max(peakEnvelope_ / rms, 1e-12);
    }
    vectormath::log10(first(w.level), first(w.level));
    vectormath::log10(first(w.peakDb), first(w.peakDb));
    vectormath::log10(first(w.crest), first(w.crest));

    // The automatic threshold's long-term level, gated at -55 dB of the detector's level.
    for (std::size_t i = 0; i < m; ++i) {
      double level = 20.0 * w.level[i];
      // Within a hair of the gate the vector logarithm may fall on the other side of -55 dB than
      // the C library's: there the C library decides, so the gate opens on the same samples.
      if (std::abs(level + 55.0) < 1e-9) level = 20.0 * std::log10(w.rms[i]);
      w.level[i] = level;
      w.autoGated[i] = b.autoThreshold && level >= -55.0;
      // A 1 gives the batch a harmless logarithm of 0 where there is no long-term value.
      w.longTerm[i] = 1.0;
      w.longTermKnown[i] = false;
      if (!w.autoGated[i]) continue;
      autoMeanSquare_ = b.autoCoeff * autoMeanSquare_ + (1.0 - b.autoCoeff) * w.meanSquare[i];
      flushTiny(autoMeanSquare_);
      // The fill runs the same recursion on a constant 1, so dividing by it removes the start-up
      // bias: after the first gated sample the ratio is that sample's mean square, not a tiny
      // fraction of it.
      autoFill_ = std::clamp(b.autoCoeff * autoFill_ + (1.0 - b.autoCoeff), 0.0, 1.0);
      // Counts gated time only, so pauses hold both the average and the fade-in of the offset.
      autoTime_ = std::min(autoTime_ + 1.0 / rate, 30.0);
      w.autoTime[i] = autoTime_;
      const double ratio = autoMeanSquare_ / std::max(autoFill_, 1e-9);
      w.longTermKnown[i] = ratio > 1e-12;
      w.longTerm[i] = w.longTermKnown[i] ? ratio : 1.0;
    }
    vectormath::log10(first(w.longTerm), first(w.longTerm));

    // The two stages' targets and their normalised reductions, sample by sample; each stage's
    // release time (which follows its normalised reduction) is kept for the batch after.
    for (std::size_t i = 0; i < m; ++i) {
      double offset = 0.0;
      // Below the gate the offset is 0 and the set thresholds apply. Above it, a long-term level
      // of -21 dB against a target of -15 dB lowers both thresholds by 6 dB, fading in between
      // 0.05 and 0.35 s of gated time.
      if (w.autoGated[i]) {
        const double longTerm = w.longTermKnown[i] ? 10.0 * w.longTerm[i] : -120.0;
        offset = std::clamp(longTerm - b.autoTarget, -24.0, 18.0) *
                 smoothstep(std::clamp((w.autoTime[i] - 0.05) / 0.3, 0.0, 1.0));
      }

      // Stage 1: peak detector, relieved on transient material.
      const double peakDb = 20.0 * w.peakDb[i];
      const double curve1 = kneeCurve(peakDb - (offset + b.threshold1), b.knee1, b.slope1);
      // A peak 5 dB above the RMS counts as steady and 16 dB as fully transient.
      const double crest = std::clamp((20.0 * w.crest[i] - 5.0) / 11.0, 0.0, 1.0);
      const double n1Before = std::max(stage1Normalised_, 0.0);
      // Relief shrinks as the stage works harder. For a full transient at crest weight 1 the
      // target is scaled by 0.22 from rest, but by 0.805 once the normalised reduction is 1. It
      // reads the previous sample's state, so this loop cannot be batched.
      const double relief =
          std::clamp(1.0 - (1.0 - 0.75 * n1Before) * smoothstep(crest) * 0.78 * b.crestWeight, 0.2, 1.0);
      const double target1 = relief * std::clamp(curve1, 0.0, b.range1);
      // A range of 0 switches the stage off without dividing by zero.
      const double n1Target = b.range1 > 0.0 ? target1 / b.range1 : 0.0;
      smoothTowards(stage1Normalised_, n1Target, n1Target > stage1Normalised_ ? b.n1Rise : b.n1Fall);
      if (!std::isfinite(stage1Normalised_)) stage1Normalised_ = 0.0;
      const double n1 = std::max(stage1Normalised_, 0.0);
      w.target1[i] = target1;
      // Sustained reduction lengthens the release up to 3.4 times: 62.5 ms becomes 212.5 ms.
      w.release1[i] = (1.0 + 2.4 * std::min(n1, 1.0)) * b.release1Ms / 1000.0;

      // Stage 2: RMS detector with the longer release.
      const double target2 =
          std::clamp(kneeCurve(w.level[i] - (offset + b.threshold2), b.knee2, b.slope2), 0.0, b.range2);
      const double n2Target = b.range2 > 0.0 ? target2 / b.range2 : 0.0;
      smoothTowards(stage2Normalised_, n2Target, n2Target > stage2Normalised_ ? b.n2Rise : b.n2Fall);
      if (!std::isfinite(stage2Normalised_)) stage2Normalised_ = 0.0;
      const double n2 = std::max(stage2Normalised_, 0.0);
      w.target2[i] = target2;
      // Here the factor runs from 0.75 to 2.5, so 250 ms spans 187.5 to 625 ms.
      w.release2[i] = (0.75 + 1.75 * std::min(n2, 1.0)) * b.release2Ms / 1000.0;
    }
    coefficients(first(w.release1), first(w.release1Coeff), rate);
    coefficients(first(w.release2), first(w.release2Coeff), rate);

    for (std::size_t i = 0; i < m; ++i) {
      const double target1 = w.target1[i], target2 = w.target2[i];
      // The detector's attack coefficient is used again on the reduction, so the attack passes
      // through two smoothers in series.
      smoothTowards(stage1Db_, target1, stage1Db_ < target1 ? b.peakAttack : w.release1Coeff[i]);
      smoothTowards(stage2Db_, target2, stage2Db_ < target2 ? b.msAttack : w.release2Coeff[i]);
      flushTiny(stage1Db_);
      flushTiny(stage2Db_);
      // If a range setting was lowered while reduction was held, the clamp brings it inside the
      // new range at once.
      stage1Db_ = std::clamp(stage1Db_, 0.0, b.range1);
      stage2Db_ = std::clamp(stage2Db_, 0.0, b.range2);
      const double total = stage1Db_ + stage2Db_;

      smoothTowards(smoothedTotalDb_, total, total > smoothedTotalDb_ ? b.totalRise : b.totalFall);
      // A smoothed total of 8 dB at weight 0.65 asks for 5.2 dB; 10 dB would ask for 6.5 and stops
      // at a maximum of 6. Switching make-up off lets it glide to 0 rather than drop.
      const double makeupTarget = b.makeup ? std::min(smoothedTotalDb_ * b.makeupWeight, b.maxMakeup) : 0.0;
      smoothTowards(makeupGainDb_, makeupTarget, b.makeupCoeff);
      makeupGainDb_ = std::clamp(finiteOr(makeupGainDb_, 0.0), 0.0, b.maxMakeup);
      // Still in dB here: 5.2 of make-up less 8 of reduction is -2.8 dB, which the batch below
      // turns into about 0.72.
      w.gain[i] = makeupGainDb_ - total;
    }
    cappedGains(first(w.gain));

    for (std::size_t i = 0; i < m; ++i) {
      const double gain = w.gain[i] * b.outputMultiplier;
      // A linear 5 ms ramp that lands exactly on its target after its whole number of steps
      // (rounding in the repeated step must not leave a residue that costs one more sample).
      if (mixCurrent_ < mixTarget)
        mixCurrent_ = std::min(mixCurrent_ + rampStep_, mixTarget);
      else if (mixCurrent_ > mixTarget)
        mixCurrent_ = std::max(mixCurrent_ - rampStep_, mixTarget);
      if (std::abs(mixCurrent_ - mixTarget) < 0.5 * rampStep_) mixCurrent_ = mixTarget;

      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const double r = w.dry[k][i];
        // Written as dry plus a share of the difference, so a mix of 0 gives back the dry sample.
        // The wet part is limited before the blend, so a large gain cannot swamp a partial mix.
        data[k][i] = clampOutput(r + (std::clamp(gain * r, -32.0, 32.0) - r) * mixCurrent_, 32.0);
      }
    }
  }

  // Runs at the end of a completed fade-out, so a later fade-in does not start with old envelopes
  // or make-up.
  if (mixTarget <= 0.0 && mixCurrent_ <= 0.0) clearRunningState();
  if (mixCurrent_ > 0.0) {
    auto published = [](double v) { return std::isfinite(v) ? static_cast<float>(std::max(v, 0.0)) : 0.0f; };
    publishedStage1Db_ = published(stage1Db_);
    publishedStage2Db_ = published(stage2Db_);
    publishedTotalDb_ = published(stage1Db_ + stage2Db_);
    publishedMakeupDb_ = published(makeupGainDb_);
  } else {
    publishedStage1Db_ = publishedStage2Db_ = publishedTotalDb_ = publishedMakeupDb_ = 0.0f;
  }
}

}  // namespace corvane::dsp
