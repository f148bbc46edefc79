/*
 * Splits the signal into a low and a high band, turns the high band down when it holds too large a
 * share of the total power, and mixes the result with the dry input. Settings arrive through
 * atomics and are read at the start of each block; the audio then goes through chunks of up to 64
 * samples, one pass per step: ramps, split, envelopes, logarithms, reduction, gain, mix. One
 * detector serves both channels, so left and right get the same gain. Filter states are copied
 * into vector lanes before the chunks and back after them, while envelopes and ramps live in the
 * members throughout.
 */
#include "dsp/vocal/DeEsser.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

constexpr double kButterworthQ = 0.7071067811865476;  // 1/√2: two cascaded give a Linkwitz-Riley split
constexpr std::size_t kChunk = 64;

using lanes::Lanes4;

}  // namespace

DeEsser::DeEsser(SimdLevel widest) noexcept : kernels_(widest) {}

void DeEsser::setSettings(DeEsserSettings s) noexcept {
  // Each field is stored on its own, so a block may see some new values beside old ones; every
  // value is brought into range before its store and is usable alone.
  enabled_.store(s.enabled ? 1.0f : 0.0f, std::memory_order_relaxed);
  amount_.store(static_cast<float>(sanitise(s.amount, 0.0, 1.0, 0.0)), std::memory_order_relaxed);
  frequencyHz_.store(static_cast<float>(sanitise(s.frequencyHz, 3000.0, 9000.0, 6000.0)), std::memory_order_relaxed);
  // A NaN would slip through a plain clamp and poison every reduction; it counts as the lower bound.
  maxReductionDb_.store(sanitise(s.maxReductionDb, 1.0, 60.0, 1.0), std::memory_order_relaxed);
}

double DeEsser::enableTarget() const noexcept { return unitAmount(enabled_.load(std::memory_order_relaxed)); }
double DeEsser::amountTarget() const noexcept { return unitAmount(amount_.load(std::memory_order_relaxed)); }

void DeEsser::prepare(double sampleRate) noexcept {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  const double rate = sampleRate_;
  // Envelope coefficients are kept as one minus the smoothing factor because the envelope loop
  // multiplies the remaining distance by them directly; the others go to the ramp and smoothing
  // helpers as they are.
  rampCoeff_ = smoothingCoefficient(0.025, rate);
  envelopeAttack_ = 1.0 - smoothingCoefficient(0.00025, rate);
  envelopeRelease_ = 1.0 - smoothingCoefficient(0.005, rate);
  reductionAttack_ = smoothingCoefficient(0.00035, rate);
  normalisedRise_ = smoothingCoefficient(0.020, rate);
  normalisedFall_ = smoothingCoefficient(0.220, rate);
  const float stored = frequencyHz_.load(std::memory_order_relaxed);
  crossoverHz_ = std::isfinite(stored) ? std::clamp(double(stored), 3000.0, 9000.0) : 6000.0;
  // The cap binds only at low rates: at 8000 Hz a 6000 Hz crossover is designed at 3600 Hz, while
  // crossoverHz_ keeps 6000.
  designSections(std::min(crossoverHz_, 0.45 * rate));
  kernels_.choose();
  reset();
}

void DeEsser::reset() noexcept {
  // Both ramps jump to their targets, so the first block after a reset starts without a fade.
  smoothedEnable_ = enableTarget();
  smoothedAmount_ = amountTarget();
  clearRunningState();
}

void DeEsser::clearRunningState() noexcept {
  for (auto& channel : sections_)
    for (auto& section : channel) section.reset();
  envelopeHigh_ = envelopeFull_ = 0.0;
  reductionDb_ = normalisedReduction_ = 0.0;
  lastReductionDb_ = 0.0f;
}

// Replaces coefficients only and leaves the section states alone, which lets the crossover move
// during playback without restarting the filters. Sections 0 and 1 form the low band, 2 and 3 the
// high band.
void DeEsser::designSections(double frequencyHz) noexcept {
  designHz_ = frequencyHz;
  const BiquadCoefficients lp = cookbook::lowPass(frequencyHz, kButterworthQ, sampleRate_);
  const BiquadCoefficients hp = cookbook::highPass(frequencyHz, kButterworthQ, sampleRate_);
  for (auto& channel : sections_) {
    channel[0].c = channel[1].c = lp;
    channel[2].c = channel[3].c = hp;
  }
}

void DeEsser::process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }

void DeEsser::processLinked(std::span<float> left, std::span<float> right) noexcept {
  processChannels(left, right, true);
}

// There is no early exit when the stage is disabled: filters and envelopes keep running and only
// the wet share ramps to zero, so enabling it again fades in a detector that is already settled.
void DeEsser::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  if (n == 0) return;
  const double rate = sampleRate_;

  // The crossover glides towards its target over about 60 ms, stepped once per block.
  const float stored = frequencyHz_.load(std::memory_order_relaxed);
  const double frequency = std::isfinite(stored) ? double(stored) : 6000.0;
  const double target = frequency < 3000.0 ? 3000.0 : std::min({0.45 * rate, 9000.0, frequency});
  // The exponent uses the block length, so the glide's speed follows time rather than the number
  // of calls. At 48 kHz a 480-sample block takes 6000 Hz about 15% of the way to 8000 Hz, to
  // roughly 6307 Hz.
  const double glided = target + (crossoverHz_ - target) * std::exp(-double(n) / (0.06 * rate));
  if (std::abs(glided - crossoverHz_) > 0.5) {
    crossoverHz_ = glided;
    designSections(glided < 10.0 ? 10.0 : std::min(0.45 * rate, glided));
  }

  const double maxReduction = maxReductionDb_.load(std::memory_order_relaxed);
  // Up to a 12 dB maximum the soft-knee curve acts alone; at 60 dB the proportional curve has
  // taken over, and 36 dB mixes them half and half.
  const double blend = std::clamp((maxReduction - 12.0) / 48.0, 0.0, 1.0);
  const double enableGoal = enableTarget();
  const double amountGoal = amountTarget();
  const int channelCount = stereo ? 2 : 1;
  // Stereo power is the mean of the two channels, so identical channels are detected just like a
  // mono signal.
  const double channelScale = stereo ? 0.5 : 1.0;
  std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
  double applied = 0.0;

  const auto guardedSplit = [](auto& a, auto& b, const auto* in, auto* out, std::size_t count) {
    lanes::guardedCascade(a, b, in, out, count, 1e6);
    return true;
  };
  // The four splits (each channel's low and high pair of sections) run in the lanes of one vector:
  // (left low, left high, right low, right high). A mono block runs silence through the right
  // lanes and keeps none of their state.
  lanes::SectionLanes<Lanes4> first, second;
  for (std::size_t l = 0; l < 4; ++l) {
    const std::size_t k = l / 2;
    const bool kept = stereo || k == 0;
    const Biquad& a = sections_[k][l % 2 == 0 ? 0 : 2];
    const Biquad& b = sections_[k][l % 2 == 0 ? 1 : 3];
    for (auto [section, from] : {std::pair{&first, &a}, std::pair{&second, &b}}) {
      section->b0[l] = from->c.b0;
      section->b1[l] = from->c.b1;
      section->b2[l] = from->c.b2;
      section->a1[l] = from->c.a1;
      section->a2[l] = from->c.a2;
      section->s1[l] = kept ? from->s1 : 0.0;
      section->s2[l] = kept ? from->s2 : 0.0;
    }
  }

  // The block runs in chunks, pass by pass: the recursions sample by sample as before, the
  // logarithms, the tanh, the release coefficients and the gains of a chunk each in one batch.
  std::array<std::array<double, kChunk>, 2> x{}, low{}, high{};
  std::array<Lanes4, kChunk> splitIn, splitOut;
  std::array<double, kChunk> amount{}, enable{}, envelopeFull{}, levelDb{}, ratioDb{}, reduction{};
  std::array<double, kChunk> release{}, reductionDb{}, highGain{};
  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t m = std::min(kChunk, n - start);
    const auto chunk = [m](std::array<double, kChunk>& a) { return std::span<double>(a.data(), m); };

    // The ramps advance once per sample here and are stored, so the detector and the final mix use
    // the same values for a given sample.
    for (std::size_t i = 0; i < m; ++i) {
      rampTowards(smoothedEnable_, enableGoal, rampCoeff_);
      rampTowards(smoothedAmount_, amountGoal, rampCoeff_);
      enable[i] = smoothedEnable_;
      amount[i] = smoothedAmount_;
    }
    for (std::size_t i = 0; i < m; ++i) {
      x[0][i] = finiteSample(data[0][start + i]);
      x[1][i] = stereo ? finiteSample(data[1][start + i]) : 0.0;
      splitIn[i] = Lanes4{x[0][i], x[0][i], x[1][i], x[1][i]};
    }
    kernels_.run([&]<typename V> {
      lanes::fourLaneCascade<V, kChunk>(first, second, splitIn.data(), splitOut.data(), m, guardedSplit);
    });
    for (std::size_t i = 0; i < m; ++i) {
      low[0][i] = splitOut[i][0];
      high[0][i] = splitOut[i][1];
      low[1][i] = splitOut[i][2];
      high[1][i] = splitOut[i][3];
    }
    for (std::size_t i = 0; i < m; ++i) {
      double powerHigh = 0.0;
      double powerFull = 0.0;
      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        powerHigh += high[k][i] * high[k][i];
        powerFull += x[k][i] * x[k][i];
      }
      powerHigh *= channelScale;
      powerFull *= channelScale;
      envelopeHigh_ += (powerHigh > envelopeHigh_ ? envelopeAttack_ : envelopeRelease_) * (powerHigh - envelopeHigh_);
      envelopeFull_ += (powerFull > envelopeFull_ ? envelopeAttack_ : envelopeRelease_) * (powerFull - envelopeFull_);
      // Tiny remainders are flushed so that a long decay into silence does not end in slow
      // denormal arithmetic.
      if (std::abs(envelopeHigh_) < 1e-20) envelopeHigh_ = 0.0;
      if (std::abs(envelopeFull_) < 1e-20) envelopeFull_ = 0.0;
      envelopeFull[i] = envelopeFull_;
      // The floor of 1e-12 (-120 dB) keeps the logarithm finite in silence. Both arrays hold plain
      // ratios here, then base-10 logarithms; the factor 10 comes in the reduction pass.
      levelDb[i] = std::max(1e-12, envelopeFull_);
      ratioDb[i] = (envelopeHigh_ + 1e-12) / (envelopeFull_ + 1e-12);
    }
    vectormath::log10(chunk(levelDb), chunk(levelDb));
    vectormath::log10(chunk(ratioDb), chunk(ratioDb));

    // The reduction's argument, then its tanh; a sample under the gate keeps 0.
    std::array<bool, kChunk> gated{};
    for (std::size_t i = 0; i < m; ++i) {
      double level = 10.0 * levelDb[i];
      // Within a few ulp of the gate the vector logarithm may land on the other side of -60 dB
      // than the C library's: there the C library decides, so the gate opens on the same samples.
      if (std::abs(level + 60.0) < 1e-9) level = 10.0 * std::log10(std::max(1e-12, envelopeFull[i]));
      gated[i] = level > -60.0;
      reduction[i] = 0.0;
      if (!gated[i]) continue;
      // A higher amount lowers the threshold on the high band's share: it is -6 dB at amount 0 and
      // -20 dB at 1. With amount 0.5 and a share of -10 dB, over is 3 and the knee gives 2 dB;
      // both upper branches meet at that value.
      const double over = 10.0 * ratioDb[i] + 6.0 + 14.0 * amount[i];
      double knee;  // 6 dB soft knee, 3:1
      if (over <= -3.0)
        knee = 0.0;
      else if (over >= 3.0)
        knee = (2.0 / 3.0) * over;
      else
        knee = (2.0 / 3.0) * (over + 3.0) * (over + 3.0) / 12.0;
      const double scaled = (0.35 + 0.65 * amount[i]) * knee;
      const double proportional = std::clamp(over / 10.0, 0.0, 1.0) * maxReduction;
      // Dividing by the maximum before the tanh and multiplying after it bends the reduction
      // smoothly towards the maximum without passing it. Continuing the example with a 6 dB
      // maximum, 0.675 · 2 = 1.35 dB becomes about 1.33 dB.
      reduction[i] = ((proportional - scaled) * blend + scaled) / maxReduction;
    }
    vectormath::tanh(chunk(reduction), chunk(reduction));
    for (std::size_t i = 0; i < m; ++i) {
      reduction[i] = gated[i] ? maxReduction * reduction[i] : 0.0;
      const double normalised = std::clamp(reduction[i] / maxReduction, 0.0, 1.0);
      // This slow follower of the reduction sets the release time, from 22 ms when little has been
      // happening up to 70 ms after sustained heavy reduction.
      smoothTowards(normalisedReduction_, normalised,
                    normalised > normalisedReduction_ ? normalisedRise_ : normalisedFall_);
      // The release coefficient exp(-1/(T·rate)) for this sample's release time.
      release[i] = -1.0 / ((0.022 + 0.048 * normalisedReduction_) * rate);
    }
    vectormath::exp(chunk(release), chunk(release));
    for (std::size_t i = 0; i < m; ++i) {
      smoothTowards(reductionDb_, reduction[i], reduction[i] > reductionDb_ ? reductionAttack_ : release[i]);
      // A non-finite value would otherwise stay in the smoother and spoil every later sample.
      if (!std::isfinite(reductionDb_)) reductionDb_ = 0.0;
      reductionDb[i] = reductionDb_;
      // Holds the exponent until the batch below turns it into a linear gain: 6 dB gives -0.3,
      // then about 0.501.
      highGain[i] = -reductionDb_ / 20.0;
    }
    vectormath::exp10(chunk(highGain), chunk(highGain));

    for (std::size_t i = 0; i < m; ++i) {
      const double fadeAmount = std::isfinite(amount[i]) && amount[i] > 0.0 ? std::min(1.0, amount[i]) : 0.0;
      // Amounts below 0.04 fade the whole effect out, so at amount 0 the output is the dry input
      // and not the recombined bands, whose phase the crossover has shifted.
      const double fade = smoothstep(std::clamp(fadeAmount / 0.04, 0.0, 1.0));
      const double wet = enable[i] * fade;
      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        data[k][start + i] = clampOutput(x[k][i] + wet * ((low[k][i] + highGain[i] * high[k][i]) - x[k][i]), 16.0);
      }
      // Overwritten on each pass, so the value of the block's last sample is what gets reported.
      applied = enable[i] * fade * reductionDb[i];
    }
  }
  // A mono block writes back the first two lanes only, leaving the right channel's stored filter
  // states as they were.
  for (std::size_t l = 0; l < (stereo ? 4u : 2u); ++l) {
    Biquad& a = sections_[l / 2][l % 2 == 0 ? 0 : 2];
    Biquad& b = sections_[l / 2][l % 2 == 0 ? 1 : 3];
    a.s1 = first.s1[l];
    a.s2 = first.s2[l];
    b.s1 = second.s1[l];
    b.s2 = second.s2[l];
  }
  lastReductionDb_ = static_cast<float>(std::clamp(applied, 0.0, maxReduction));
}

}  // namespace corvane::dsp
