// The studio vocal chain's block passes (the saturators' tanh in batches through the vector maths)
// against the per-sample loop they replaced, kept here as the reference over the chain's own
// settings and prepared state: on fixed signals, rates, block sizes and moving settings the output
// must stay within 1e-7 of it and the reduction readout within 1e-9 dB.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/StudioVocalChain.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The chain's settings and prepared state, read (never written) by the reference below. */
struct StudioVocalChainTestAccess {
  using Phasor = StudioVocalChain::Phasor;
  using Channels = decltype(StudioVocalChain::channels_);
  // The members are filled by position in of(), and all twelve are doubles, so a swapped pair
  // would still compile. Keep both lists in the same order.
  struct Prepared {
    double rate, rampCoeff, lowLiftCoeff, dcCoeff, drift1Sine, drift1Cosine, drift2Sine, drift2Cosine;
    double enableGoal, characterGoal, driveGoal, optoGoal;
  };
  static Prepared of(const StudioVocalChain& s) noexcept {
    const auto goal = [](const std::atomic<float>& v) { return unitAmount(v.load(std::memory_order_relaxed)); };
    return {s.sampleRate_,    s.rampCoeff_,       s.lowLiftCoeff_,      s.dcCoeff_,
            s.drift1Sine_,    s.drift1Cosine_,    s.drift2Sine_,        s.drift2Cosine_,
            goal(s.enabled_), goal(s.character_), goal(s.preampDrive_), goal(s.optoAmount_)};
  }
  /** The EQ's designs with cleared states, and the drift oscillators where prepare starts them. */
  static const Channels& channels(const StudioVocalChain& s) noexcept { return s.channels_; }
  // Returned by value, so the reference turns its own copy and the stage's oscillator stays
  // untouched.
  static Phasor drift1(const StudioVocalChain& s) noexcept { return s.drift1_; }
  static Phasor drift2(const StudioVocalChain& s) noexcept { return s.drift2_; }
};

namespace {

/** The chain's per-sample loop as it was, every transcendental through the C library, over the
    chain's own settings, coefficients and EQ designs and its own running state (starting where the
    prepared chain starts). */
class PerSampleStudioVocalChain {
 public:
  using Access = StudioVocalChainTestAccess;
  // Build this after prepare and before the stage's first block. The EQ states and oscillators are
  // copied as they stand, but the envelope and reductions start at 0 and the smoothed amounts on
  // their goals, so a stage that has already run would not match.
  explicit PerSampleStudioVocalChain(const StudioVocalChain& stage) noexcept
      : stage_(stage),
        channels_(Access::channels(stage)),
        drift1_(Access::drift1(stage)),
        drift2_(Access::drift2(stage)) {
    const auto p = Access::of(stage);
    smoothedEnable_ = p.enableGoal;
    smoothedCharacter_ = p.characterGoal;
    smoothedDrive_ = p.driveGoal;
    smoothedOpto_ = p.optoGoal;
  }
  void process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept { processChannels(left, right, true); }
  [[nodiscard]] float gainReductionDb() const noexcept { return publishedReductionDb_; }

 private:
  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;

  // Held by reference and read again on each non-empty block, so a setSettings call on the stage
  // moves the reference's goals too. The stage must outlive this object.
  const StudioVocalChain& stage_;
  Access::Channels channels_;
  Access::Phasor drift1_, drift2_;
  float publishedReductionDb_ = 0.0f;
  double smoothedEnable_ = 0.0;
  double smoothedCharacter_ = 0.0;
  double smoothedDrive_ = 0.0;
  double smoothedOpto_ = 0.0;
  double envelope_ = 0.0;
  double reductionDb_ = 0.0;
  double normalisedReduction_ = 0.0;
  LastCall inputGainCall_, offset2Call_, envelopeReleaseCall_, attackCall_, releaseCall_, gainCall_;
};

// Works in place, one frame at a time. Each frame is saturated per channel, both channels feed one
// detector, and the resulting gain is applied to both. With unequal spans only the shorter length
// is processed.
void PerSampleStudioVocalChain::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  double fade = 0.0;
  if (n > 0) {
    // Goals are taken once per block, so a settings change starts at a block boundary and the
    // ramps below spread it over samples.
    const auto prepared = Access::of(stage_);
    const double rate = prepared.rate;
    const double enableGoal = prepared.enableGoal;
    const double characterGoal = prepared.characterGoal;
    const double driveGoal = prepared.driveGoal;
    const double optoGoal = prepared.optoGoal;
    const double optoAttack = smoothingCoefficientFloored(0.006, rate);
    const double normalisedRise = smoothingCoefficientFloored(0.055, rate);
    const double normalisedFall = smoothingCoefficientFloored(0.520, rate);
    const int channelCount = stereo ? 2 : 1;
    std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
    std::array<double, 2> dry{};
    std::array<double, 2> wetIn{};

    for (std::size_t i = 0; i < n; ++i) {
      rampTowards(smoothedCharacter_, characterGoal, prepared.rampCoeff);
      rampTowards(smoothedDrive_, driveGoal, prepared.rampCoeff);
      const double c = smoothedCharacter_;
      const double d = smoothedDrive_;

      // The oscillators turn once per frame, not once per channel, so left and right share the
      // same drift.
      drift1_.rotate(prepared.drift1Sine, prepared.drift1Cosine);
      drift2_.rotate(prepared.drift2Sine, prepared.drift2Cosine);
      const double drift = 0.65 * drift1_.sine + 0.35 * drift2_.sine;

      // Full drive gives 5.5 dB, a factor of about 1.88; half drive gives 2.75 dB, about 1.37.
      const double inputGain = inputGainCall_(d, [](double v) { return std::pow(10.0, 5.5 * v / 20.0); });
      const double eqMix = std::clamp((0.64 + 0.012 * drift) * c, 0.0, 1.0);
      // The drift term is scaled by the larger amount, so it vanishes when both are 0.
      const double bias1 = std::clamp(0.037 * c + 0.012 * d + 0.0015 * std::max(c, d) * drift, -0.2, 0.2);
      const double knee1 = std::clamp(1.0 + 2.1 * d + 0.35 * c, 0.05, 5.0);
      const double bias2 = std::clamp(0.006 * c + 0.014 * d, -0.2, 0.2);
      const double knee2 = std::clamp(1.0 + 0.9 * c + 0.15 * d, 0.05, 5.0);
      // Each saturator subtracts its resting offset tanh(k·b) and divides by its slope there, so
      // silence stays exactly silent and small signals pass at unity gain.
      const double offset1 = std::tanh(knee1 * bias1);
      const double offset2 = offset2Call_(knee2 * bias2, [](double v) { return std::tanh(v); });
      // This is the derivative of tanh(k·(u + b)) at u = 0. With d = 1, c = 0 and no drift, k =
      // 3.1 and b = 0.012, so the offset is about 0.0372 and the slope about 3.096.
      double slope1 = knee1 * (1.0 - offset1 * offset1);
      double slope2 = knee2 * (1.0 - offset2 * offset2);
      // Written as a negated comparison so that a NaN slope is replaced as well; slope1 <= 0.05
      // would let it through to the division.
      if (!(slope1 > 0.05)) slope1 = 0.05;
      if (!(slope2 > 0.05)) slope2 = 0.05;
      // The cap matters only near the top: with both amounts at 1 the sum is 0.58 and is held at
      // 0.55.
      const double mix1 = std::clamp(0.42 * d + 0.16 * c, 0.0, 0.55);
      const double mix2 = 0.23 * c + 0.07 * d;
      const double lowMix = std::clamp(0.3 * c + 0.08 * d, 0.0, 0.38);
      const double lift = (1.0 + 0.018 * drift) * (0.08 * c + 0.025 * d);

      double peak = 0.0;
      for (int k = 0; k < channelCount; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        auto& ch = channels_[kk];
        const double x = finiteSample(data[kk][i]);
        dry[kk] = x;
        // Both sections run even when eqMix is 0, so their states keep following the signal and
        // are current when the character amount rises.
        const double shaped = ch.eq[1].processGuarded(ch.eq[0].processGuarded(x));
        const double p = x + (shaped - x) * eqMix;
        double u = p * inputGain;
        // The finiteness test has to come first, because std::clamp hands a NaN straight back.
        u = std::isfinite(u) ? std::clamp(u, -16.0, 16.0) : 0.0;
        const double v1 = finiteOr((std::tanh(knee1 * (u + bias1)) - offset1) / slope1, 0.0);
        // Dividing by inputGain undoes the drive's level. For a small signal v1 is about p ·
        // inputGain, so the bracket is near 0 and the mix leaves the level alone.
        const double l = p + (v1 / inputGain - p) * mix1;
        ch.lowLift = prepared.lowLiftCoeff * ch.lowLift + (1.0 - prepared.lowLiftCoeff) * l;
        // The lift goes only into the second saturator's input. The mix below starts from l
        // without it, so just the mix2 share of the lift reaches the output.
        double m = l + ch.lowLift * lift;
        m = std::isfinite(m) ? std::clamp(m, -16.0, 16.0) : 0.0;
        const double v2 = finiteOr((std::tanh(knee2 * (m + bias2)) - offset2) / slope2, 0.0);
        const double nn = l + (v2 - l) * mix2;
        const double e = ch.eq[2].processGuarded(nn);
        const double y = finiteOr(nn + (e - nn) * lowMix, 0.0);
        wetIn[kk] = y;
        // The detector takes the louder channel after the saturators and EQ, and one gain then
        // serves both, which keeps the stereo balance.
        peak = std::max(peak, std::abs(y));
      }

      rampTowards(smoothedEnable_, enableGoal, prepared.rampCoeff);
      rampTowards(smoothedOpto_, optoGoal, prepared.rampCoeff);
      const double o = smoothedOpto_;

      // The release time grows from 0.075 to 0.415 as normalisedReduction_ goes from 0 to 1. It
      // reads the previous sample's value, since that is updated further down; moving the update
      // up would change the result.
      const double envelopeCoeff =
          peak > envelope_ ? optoAttack : envelopeReleaseCall_(0.075 + 0.34 * normalisedReduction_, [rate](double t) {
            return smoothingCoefficientFloored(t, rate);
          });
      smoothTowards(envelope_, peak, envelopeCoeff);
      if (!std::isfinite(envelope_)) envelope_ = 0.0;

      // The static curve is scaled by the opto amount, so at amount 0 (as the processor runs the
      // stage) the target is exactly 0 and the curve need not be evaluated.
      double reductionTarget = 0.0;
      if (o != 0.0) {
        // At o = 1 the threshold is -24 dB and the slope 1 - 1/4.2, about 0.762. An envelope of
        // 0.9 is -0.9 dB, so the excess is about 23.1 dB and the reduction about 17.6 dB.
        const double excess = 20.0 * std::log10(std::max(envelope_, 1e-12)) + 11.0 + 13.0 * o;
        const double slope = 1.0 - 1.0 / std::max(1.0 + 3.2 * o, 1.0);
        double staticReduction;  // 8 dB knee
        // The pieces meet at the knee's ends: at -4 the square is 0, and at +4 it gives slope · 64
        // / 16 = 4 · slope, the same as the straight line.
        if (excess <= -4.0)
          staticReduction = 0.0;
        else if (excess >= 4.0)
          staticReduction = slope * excess;
        else
          staticReduction = slope * (excess + 4.0) * (excess + 4.0) / 16.0;
        reductionTarget = staticReduction * o;
      }

      // A 7 dB target gives 0.5, and 14 dB or more gives 1. This slower measure of recent
      // compression lengthens the envelope's release and both reduction times.
      const double normalisedTarget = std::clamp(reductionTarget / 14.0, 0.0, 1.0);
      smoothTowards(normalisedReduction_, normalisedTarget,
                    normalisedTarget > normalisedReduction_ ? normalisedRise : normalisedFall);
      const auto floored = [rate](double t) { return smoothingCoefficientFloored(t, rate); };
      // A tie counts as release. The attack time runs from 0.012 to 0.022 and the release from
      // 0.095 to 0.655 as normalisedReduction_ rises.
      const double reductionCoeff = reductionDb_ < reductionTarget
                                        ? attackCall_(0.012 + 0.01 * normalisedReduction_, floored)
                                        : releaseCall_(0.095 + 0.56 * normalisedReduction_, floored);
      smoothTowards(reductionDb_, reductionTarget, reductionCoeff);
      if (!std::isfinite(reductionDb_)) reductionDb_ = 0.0;
      // Make-up gain is 1.15 dB at full opto amount. At amount 0 the gain is exactly 1 once the
      // reduction has reached 0.
      const double gain = gainCall_((1.15 * o - reductionDb_) / 20.0, [](double v) { return std::pow(10.0, v); });

      // The largest amount decides the wet share: 0.04 or more is fully wet, and 0.02 lands
      // halfway at 0.5, where the 0.02 character case below starts.
      fade = smoothstep(std::clamp(std::max({unitAmount(o), unitAmount(c), unitAmount(d)}) / 0.04, 0.0, 1.0));
      const double wet = smoothedEnable_ * fade;
      for (int k = 0; k < channelCount; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        auto& ch = channels_[kk];
        const double z = wetIn[kk] * gain;
        // One-pole DC blocker: it removes the constant level that the biased saturators add to a
        // signal.
        ch.dcOutput = prepared.dcCoeff * ch.dcOutput + z - ch.dcInput;
        ch.dcInput = z;
        if (!std::isfinite(ch.dcOutput)) ch.dcOutput = 0.0;
        data[kk][i] = clampOutput(dry[kk] + (ch.dcOutput - dry[kk]) * wet, 16.0);
      }
    }
    // Uses the fade of the block's last sample, so the readout describes the state at the block's
    // end.
    publishedReductionDb_ = static_cast<float>(std::clamp(smoothedEnable_ * reductionDb_ * fade, 0.0, 60.0));
    return;
  }
  // An empty block moves no ramp or detector. It only publishes the readout again, working out the
  // fade here because no sample did.
  fade = smoothstep(std::clamp(
      std::max({unitAmount(smoothedOpto_), unitAmount(smoothedCharacter_), unitAmount(smoothedDrive_)}) / 0.04, 0.0,
      1.0));
  publishedReductionDb_ = static_cast<float>(std::max(0.0, smoothedEnable_ * reductionDb_ * fade));
}

struct Case {
  double rate;
  std::size_t block;
  bool stereo;
  StudioVocalChainSettings settings;
  double level;
};

TEST(StudioVocalChainBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameReadout) {
  const Case cases[] = {
      {48000.0, 512, true, {true, 0.7, 0.5, 0.0}, 1.0},    {48000.0, 1, false, {true, 1.0, 1.0, 0.6}, 1.5},
      {44100.0, 17, true, {true, 0.3, 0.9, 0.3}, 0.5},     {96000.0, 64, true, {true, 0.5, 0.2, 1.0}, 2.0},
      {48000.0, 4096, false, {true, 0.02, 0.0, 0.0}, 1.0}, {8000.0, 512, true, {true, 1.0, 0.6, 0.8}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << (c.stereo ? " stereo" : " mono"));
    const auto frames = static_cast<std::size_t>(c.rate * 1.5);
    StudioVocalChain stage;
    stage.setSettings(c.settings);
    // Settings go in before prepare because the reference starts its smoothed amounts on the
    // goals, with no ramp to run.
    stage.prepare(c.rate);
    PerSampleStudioVocalChain reference(stage);
    const double worst = test::largestDifferenceSideBySide(
        stage, reference, test::sibilantVoice(c.rate, frames, c.level, 1),
        test::sibilantVoice(c.rate, frames, 0.8 * c.level, 2), c.stereo, c.block,
        [&](std::size_t start) {
          // Halfway through, every setting moves (the ramps run); at three quarters the chain is
          // switched off, so the fade runs too.
          StudioVocalChainSettings s = c.settings;
          // The change lands on the first block starting at or after the midpoint: at 8 kHz the
          // midpoint is 6000, so with blocks of 512 it comes at 6144. Cases starting with opto 0
          // bring the compressor in here.
          if (start >= frames / 2) {
            s.character = 1.0 - c.settings.character;
            s.preampDrive = 1.0 - c.settings.preampDrive;
            s.optoAmount = 1.0 - c.settings.optoAmount;
          }
          s.enabled = start < 3 * frames / 4;
          stage.setSettings(s);
        },
        [&](std::size_t block) {
          // Inside a lambda ASSERT_NEAR leaves only the lambda, so a failure is recorded but does
          // not by itself end the test.
          ASSERT_NEAR(stage.gainReductionDb(), reference.gainReductionDb(), 1e-9) << "block " << block;
        });
    EXPECT_LE(worst, 1e-7);
  }
}

}  // namespace
}  // namespace corvane::dsp
