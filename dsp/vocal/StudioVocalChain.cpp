/*
 * Shapes a mono or linked stereo vocal in place. The whole chain runs in each chunk even when
 * disabled or at zero settings, so the final blend alone decides how much of it is heard. Settings
 * cross from setSettings to the audio side as relaxed atomics, and processChunk glides towards
 * them sample by sample. prepare derives the filter, ramp and drift coefficients and must come
 * before audio at a new rate. Filter and DC-blocker memory is kept per channel, while ramps, drift
 * and compressor are shared.
 */
#include "dsp/vocal/StudioVocalChain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

// Tabled linear amplitudes of the EQ gains (+2.15, +2.35 and +1.1 dB).
constexpr double kPresenceA = 1.1317486887716188;
constexpr double kAirA = 1.14485372094695;
constexpr double kBodyA = 1.0653688636675633;

// Drift oscillators: 0.071 Hz and 0.113 Hz, in radians per second.
constexpr double kDrift1RadiansPerSecond = 0.4461061568097506;
constexpr double kDrift2RadiansPerSecond = 0.7099999397112933;

}  // namespace

void StudioVocalChain::setSettings(StudioVocalChainSettings s) noexcept {
  enabled_.store(s.enabled ? 1.0f : 0.0f, std::memory_order_relaxed);
  character_.store(static_cast<float>(sanitise(s.character, 0.0, 1.0, 0.0)), std::memory_order_relaxed);
  preampDrive_.store(static_cast<float>(sanitise(s.preampDrive, 0.0, 1.0, 0.0)), std::memory_order_relaxed);
  optoAmount_.store(static_cast<float>(sanitise(s.optoAmount, 0.0, 1.0, 0.0)), std::memory_order_relaxed);
}

void StudioVocalChain::prepare(double sampleRate) noexcept {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  const double rate = sampleRate_;
  rampCoeff_ = smoothingCoefficient(0.025, rate);
  // One-pole decay per sample: at 48 kHz, 145 Hz gives about 0.9812, so the low lift keeps 98 % of
  // its value and takes 2 % of its input.
  lowLiftCoeff_ = std::exp(-2.0 * std::numbers::pi * 145.0 / rate);
  dcCoeff_ = std::exp(-2.0 * std::numbers::pi * 7.5 / rate);
  drift1Sine_ = std::sin(kDrift1RadiansPerSecond / rate);
  drift1Cosine_ = std::cos(kDrift1RadiansPerSecond / rate);
  drift2Sine_ = std::sin(kDrift2RadiansPerSecond / rate);
  drift2Cosine_ = std::cos(kDrift2RadiansPerSecond / rate);
  // The caps hold the corner below half the rate: at 8000 Hz the 4700 Hz peak moves to 3800 Hz and
  // the 11200 Hz shelf to 3600 Hz.
  const BiquadCoefficients presence = cookbook::peakingA(std::min(0.475 * rate, 4700.0), 0.62, kPresenceA, rate);
  const BiquadCoefficients air = cookbook::highShelfA(std::min(0.45 * rate, 11200.0), kAirA, 0.72, rate);
  const BiquadCoefficients body = cookbook::peakingA(std::min(0.475 * rate, 130.0), 0.9, kBodyA, rate);
  for (auto& ch : channels_) {
    ch.eq[0].c = presence;
    ch.eq[1].c = air;
    ch.eq[2].c = body;
  }
  reset();
}

void StudioVocalChain::reset() noexcept {
  smoothedEnable_ = unitAmount(enabled_.load(std::memory_order_relaxed));
  smoothedCharacter_ = unitAmount(character_.load(std::memory_order_relaxed));
  smoothedDrive_ = unitAmount(preampDrive_.load(std::memory_order_relaxed));
  smoothedOpto_ = unitAmount(optoAmount_.load(std::memory_order_relaxed));
  for (auto& ch : channels_) {
    for (auto& section : ch.eq) section.reset();
    ch.lowLift = ch.dcInput = ch.dcOutput = 0.0;
  }
  envelope_ = reductionDb_ = normalisedReduction_ = 0.0;
  drift1_ = {0.0, 1.0};
  // Both phasors must start on the unit circle, since rotation keeps their radius; this one begins
  // 45 degrees on, and the fixed starts make the drift repeat after each reset.
  drift2_ = {0.7071067811865476, 0.7071067811865476};
  publishedReductionDb_ = 0.0f;
}

void StudioVocalChain::process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }

void StudioVocalChain::processLinked(std::span<float> left, std::span<float> right) noexcept {
  processChannels(left, right, true);
}

void StudioVocalChain::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  if (n > 0) {
    const std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
    const int channelCount = stereo ? 2 : 1;
    double fade = 0.0;
    for (std::size_t start = 0; start < n; start += kChunk) {
      const std::size_t m = std::min(kChunk, n - start);
      fade = processChunk({data[0] + start, data[1] == nullptr ? nullptr : data[1] + start}, m, channelCount);
    }
    publishedReductionDb_ = static_cast<float>(std::clamp(smoothedEnable_ * reductionDb_ * fade, 0.0, 60.0));
    return;
  }
  const double fade = smoothstep(std::clamp(
      std::max({unitAmount(smoothedOpto_), unitAmount(smoothedCharacter_), unitAmount(smoothedDrive_)}) / 0.04, 0.0,
      1.0));
  publishedReductionDb_ = static_cast<float>(std::max(0.0, smoothedEnable_ * reductionDb_ * fade));
}

// A chunk runs pass by pass: the settings' ramps and the saturators' shapes, then each channel's
// filters and saturators with the chunk's tanh in one vector call per saturator, then the opto
// compressor. The compressor's detector keeps its logarithm and release time per sample, because
// its next release time depends on its last reduction. Returns the last sample's fade.
double StudioVocalChain::processChunk(std::array<float*, 2> data, std::size_t m, int channelCount) noexcept {
  const double rate = sampleRate_;
  const double enableGoal = unitAmount(enabled_.load(std::memory_order_relaxed));
  const double characterGoal = unitAmount(character_.load(std::memory_order_relaxed));
  const double driveGoal = unitAmount(preampDrive_.load(std::memory_order_relaxed));
  const double optoGoal = unitAmount(optoAmount_.load(std::memory_order_relaxed));
  const double optoAttack = smoothingCoefficientFloored(0.006, rate);
  // The normalised reduction rises over 55 ms but falls over 520 ms, so the release times
  // stretched by it stay long for a while after heavy compression.
  const double normalisedRise = smoothingCoefficientFloored(0.055, rate);
  const double normalisedFall = smoothingCoefficientFloored(0.520, rate);
  ChunkScratch& w = scratch_;
  const auto first = [m](auto& a) { return std::span<double>(a.data(), m); };

  for (std::size_t i = 0; i < m; ++i) {
    rampTowards(smoothedCharacter_, characterGoal, rampCoeff_);
    rampTowards(smoothedDrive_, driveGoal, rampCoeff_);
    const double c = smoothedCharacter_;
    const double d = smoothedDrive_;
    w.character[i] = c;
    w.drive[i] = d;

    drift1_.rotate(drift1Sine_, drift1Cosine_);
    drift2_.rotate(drift2Sine_, drift2Cosine_);
    const double drift = 0.65 * drift1_.sine + 0.35 * drift2_.sine;

    w.inputGain[i] = inputGainCall_(d, [](double v) { return std::pow(10.0, 5.5 * v / 20.0); });
    w.eqMix[i] = std::clamp((0.64 + 0.012 * drift) * c, 0.0, 1.0);
    w.bias1[i] = std::clamp(0.037 * c + 0.012 * d + 0.0015 * std::max(c, d) * drift, -0.2, 0.2);
    w.knee1[i] = std::clamp(1.0 + 2.1 * d + 0.35 * c, 0.05, 5.0);
    w.bias2[i] = std::clamp(0.006 * c + 0.014 * d, -0.2, 0.2);
    w.knee2[i] = std::clamp(1.0 + 0.9 * c + 0.15 * d, 0.05, 5.0);
    // Only the product k·b for now: bias1 moves with the drift on every sample, so its tanh waits
    // for the vector call after the loop. The second bias has no drift, so its argument settles
    // with the ramps and the cached call can reuse the last tanh.
    w.offset1[i] = w.knee1[i] * w.bias1[i];
    w.offset2[i] = offset2Call_(w.knee2[i] * w.bias2[i], [](double v) { return std::tanh(v); });
    w.mix1[i] = std::clamp(0.42 * d + 0.16 * c, 0.0, 0.55);
    w.mix2[i] = 0.23 * c + 0.07 * d;
    w.lowMix[i] = std::clamp(0.3 * c + 0.08 * d, 0.0, 0.38);
    w.lift[i] = (1.0 + 0.018 * drift) * (0.08 * c + 0.025 * d);
  }
  // Each saturator subtracts its resting offset tanh(k·b) and divides by its slope there, so
  // silence stays exactly silent and small signals pass at unity gain.
  vectormath::tanh(first(w.offset1), first(w.offset1));
  for (std::size_t i = 0; i < m; ++i) {
    // The derivative of tanh(k·x) at the bias is k·(1 - tanh²): with both settings at 1 and no
    // drift, k = 3.45 and b = 0.049 give about 3.35.
    double slope1 = w.knee1[i] * (1.0 - w.offset1[i] * w.offset1[i]);
    double slope2 = w.knee2[i] * (1.0 - w.offset2[i] * w.offset2[i]);
    // Written as a negated test so that NaN also lands on 0.05, which bounds the divisions below.
    if (!(slope1 > 0.05)) slope1 = 0.05;
    if (!(slope2 > 0.05)) slope2 = 0.05;
    w.slope1[i] = slope1;
    w.slope2[i] = slope2;
  }

  // Both channels side by side, one per lane, each lane's arithmetic that of the channel alone; a
  // mono chunk runs silence in the second lane and keeps none of its state.
  using V = lanes::Lanes2;
  const bool stereo = channelCount == 2;
  const std::size_t spanLength = static_cast<std::size_t>(channelCount) * m;
  const auto eqOf = [this](std::size_t k) -> auto& { return channels_[k].eq; };
  auto eq = lanes::channelSections<3>(stereo, eqOf);
  V lowLift{channels_[0].lowLift, stereo ? channels_[1].lowLift : 0.0};
  const V zero{};
  // v - v is 0 for a finite number and NaN for an infinity or NaN, so each lane is tested on its
  // own; compiler options that assume finite maths could remove the guard.
  const auto finiteOrZero = [&zero](const V& v) -> V { return v - v == 0.0 ? v : zero; };
  const auto store = [m](std::array<double, 2 * kChunk>& a, std::size_t i, const V& v) {
    // Packing by m, not kChunk, keeps a short chunk contiguous: with m = 20 the right channel sits
    // at 20 to 39 and one span of 40 covers both.
    a[i] = v[0];
    a[m + i] = v[1];
  };
  const auto load = [m](const std::array<double, 2 * kChunk>& a, std::size_t i) { return V{a[i], a[m + i]}; };
  const auto both = [spanLength](std::array<double, 2 * kChunk>& a) { return std::span<double>(a.data(), spanLength); };

  // Each run of sections goes over the whole chunk at once, its guards off the recursions.
  std::array<V, kChunk> frames, filtered;
  for (std::size_t i = 0; i < m; ++i) {
    frames[i] = V{finiteSample(data[0][i]), stereo ? finiteSample(data[1][i]) : 0.0};
    w.dry[0][i] = frames[i][0];
    w.dry[1][i] = frames[i][1];
  }
  lanes::guardedSeries<2>(eq.data(), frames.data(), filtered.data(), m, 1e6);
  for (std::size_t i = 0; i < m; ++i) {
    const V x = frames[i];
    const V shaped = filtered[i];
    const V p = x + (shaped - x) * w.eqMix[i];
    V u = finiteOrZero(p * w.inputGain[i]);
    lanes::clampSymmetric(u, 16.0);
    store(w.stage, i, p);
    store(w.shaped, i, w.knee1[i] * (u + w.bias1[i]));
  }
  vectormath::tanh(both(w.shaped), both(w.shaped));
  for (std::size_t i = 0; i < m; ++i) {
    const V p = load(w.stage, i);
    const V v1 = finiteOrZero((load(w.shaped, i) - w.offset1[i]) / w.slope1[i]);
    // Dividing by the input gain brings the saturated signal back to the level of p, so for small
    // signals l stays close to p whatever the mix.
    const V l = p + (v1 / w.inputGain[i] - p) * w.mix1[i];
    lowLift = lowLiftCoeff_ * lowLift + (1.0 - lowLiftCoeff_) * l;
    V mm = finiteOrZero(l + lowLift * w.lift[i]);
    lanes::clampSymmetric(mm, 16.0);
    // The stage keeps l without the lift: the lifted lows go into the second saturator only and
    // reach the output through mix2, at most 0.30.
    store(w.stage, i, l);
    store(w.shaped, i, w.knee2[i] * (mm + w.bias2[i]));
  }
  vectormath::tanh(both(w.shaped), both(w.shaped));
  std::array<double, kChunk> peak{};
  for (std::size_t i = 0; i < m; ++i) {
    const V l = load(w.stage, i);
    const V v2 = finiteOrZero((load(w.shaped, i) - w.offset2[i]) / w.slope2[i]);
    frames[i] = l + (v2 - l) * w.mix2[i];
  }
  lanes::guardedSeries<1>(&eq[2], frames.data(), filtered.data(), m, 1e6);
  for (std::size_t i = 0; i < m; ++i) {
    const V nn = frames[i];
    const V e = filtered[i];
    const V y = finiteOrZero(nn + (e - nn) * w.lowMix[i]);
    w.wetIn[0][i] = y[0];
    w.wetIn[1][i] = y[1];
    peak[i] = std::max(0.0, std::abs(y[0]));
    // The louder channel drives the one shared gain, which keeps the stereo balance: 0.2 left and
    // -0.5 right give a peak of 0.5.
    if (stereo) peak[i] = std::max(peak[i], std::abs(y[1]));
  }
  // The lanes worked on local copies, so the state must return to the channels before the next
  // chunk; a mono call leaves the second channel's as it was.
  lanes::keepChannelStates(eq, static_cast<std::size_t>(channelCount), eqOf);
  for (std::size_t k = 0; k < static_cast<std::size_t>(channelCount); ++k) channels_[k].lowLift = lowLift[k];

  double fade = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    rampTowards(smoothedEnable_, enableGoal, rampCoeff_);
    rampTowards(smoothedOpto_, optoGoal, rampCoeff_);
    const double o = smoothedOpto_;

    // Release runs from 75 ms to 415 ms as the normalised reduction goes from 0 to 1. The value
    // read here is still the previous sample's.
    const double envelopeCoeff =
        peak[i] > envelope_ ? optoAttack : envelopeReleaseCall_(0.075 + 0.34 * normalisedReduction_, [rate](double t) {
          return smoothingCoefficientFloored(t, rate);
        });
    smoothTowards(envelope_, peak[i], envelopeCoeff);
    if (!std::isfinite(envelope_)) envelope_ = 0.0;

    // The static curve is scaled by the opto amount, so at amount 0 (as the processor runs the
    // stage) the target is exactly 0 and the curve need not be evaluated.
    double reductionTarget = 0.0;
    if (o != 0.0) {
      // The threshold falls from -11 dB towards -24 dB and the ratio climbs to 4.2 as the amount
      // grows. At o = 0.5 an envelope of -14 dB gives an excess of 3.5 and a slope of 0.615, so
      // the knee yields 0.615 · 7.5² / 16 = 2.16 dB, scaled to a target of 1.08 dB.
      const double excess = 20.0 * std::log10(std::max(envelope_, 1e-12)) + 11.0 + 13.0 * o;
      const double slope = 1.0 - 1.0 / std::max(1.0 + 3.2 * o, 1.0);
      double staticReduction;  // 8 dB knee
      if (excess <= -4.0)
        staticReduction = 0.0;
      else if (excess >= 4.0)
        staticReduction = slope * excess;
      else
        staticReduction = slope * (excess + 4.0) * (excess + 4.0) / 16.0;
      reductionTarget = staticReduction * o;
    }

    const double normalisedTarget = std::clamp(reductionTarget / 14.0, 0.0, 1.0);
    smoothTowards(normalisedReduction_, normalisedTarget,
                  normalisedTarget > normalisedReduction_ ? normalisedRise : normalisedFall);
    const auto floored = [rate](double t) { return smoothingCoefficientFloored(t, rate); };
    const double reductionCoeff = reductionDb_ < reductionTarget
                                      ? attackCall_(0.012 + 0.01 * normalisedReduction_, floored)
                                      : releaseCall_(0.095 + 0.56 * normalisedReduction_, floored);
    smoothTowards(reductionDb_, reductionTarget, reductionCoeff);
    if (!std::isfinite(reductionDb_)) reductionDb_ = 0.0;
    // Make-up of up to 1.15 dB shares the exponent with the reduction: at o = 1 and 7.6 dB of
    // reduction the gain is 10^(-6.45 / 20), about 0.48.
    w.gain[i] = gainCall_((1.15 * o - reductionDb_) / 20.0, [](double v) { return std::pow(10.0, v); });

    // Character, drive and opto all at 0 give a fade of 0 and leave the dry signal; once the
    // largest reaches 0.04 the fade is complete.
    fade = smoothstep(
        std::clamp(std::max({unitAmount(o), unitAmount(w.character[i]), unitAmount(w.drive[i])}) / 0.04, 0.0, 1.0));
    const double wet = smoothedEnable_ * fade;
    for (int k = 0; k < channelCount; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      Channel& ch = channels_[kk];
      const double z = w.wetIn[kk][i] * w.gain[i];
      // Takes out the offset that the biased saturators can leave: for a constant z the last two
      // terms cancel and the output decays. dcInput must be updated after this line, not before.
      ch.dcOutput = dcCoeff_ * ch.dcOutput + z - ch.dcInput;
      ch.dcInput = z;
      if (!std::isfinite(ch.dcOutput)) ch.dcOutput = 0.0;
      data[kk][i] = clampOutput(w.dry[kk][i] + (ch.dcOutput - w.dry[kk][i]) * wet, 16.0);
    }
  }
  return fade;
}

}  // namespace corvane::dsp
