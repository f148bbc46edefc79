// The soft clip passes a block straight through when every sample stays inside the knee and its
// smoothers rest. Held here to the per-sample loop it short-cuts, frozen as it was: output, the
// readout and the state the next block starts from, bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/master/SoftClipStage.h"
#include "tests/support/BlockPassCases.h"

namespace corvane::dsp {

// Opens the stage's private members to the test, so that the frozen loop can run on a real stage's
// own state and the two stages can be compared member by member afterwards.
struct SoftClipStageTestAccess {
  static bool runInsideKnee(SoftClipStage& s, float* left, float* right, std::size_t frames) noexcept {
    return s.runInsideKnee(left, right, frames);
  }

  // Compares bytes rather than values, so that 0 and -0 count as different and a NaN with the same
  // bits counts as equal. The stored settings are left out: the test gives both stages the same
  // ones.
  static bool sameState(const SoftClipStage& a, const SoftClipStage& b) {
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.previous_, b.previous_) && same(a.integral_, b.integral_) &&
           same(a.integralCeiling_, b.integralCeiling_) && same(a.enable_, b.enable_) &&
           same(a.ceiling_, b.ceiling_) && same(a.amount_, b.amount_) && same(a.clipReductionDb_, b.clipReductionDb_);
  }

  /** The per-sample loop before the resting pass, kept as it was. */
  static void perSample(SoftClipStage& s, float* left, float* right, std::size_t frames) noexcept {
    constexpr double kLimit = 32.0;
    // log(cosh z) written without cosh, which overflows a double near z = 710. Here z is 4(a - 1),
    // and a can reach 32 / 1e-4 = 320000. The callers pass z above 0, so the exponential stays at
    // or below 1.
    const auto logCosh = [](double z) { return z + std::log1p(std::exp(-2.0 * z)) - std::numbers::ln2; };
    const auto excess = [](double u) { return SoftClipStage::knee(u) - u; };
    // Antiderivative of the knee's excess, zero throughout the ceiling's range and even in u
    // because the excess is odd. For u = 2 it is 1 - 1.5 + logCosh(4)/16 = -0.2933.
    const auto excessIntegral = [&](double u) {
      const double a = std::abs(u);
      if (a <= 1.0) return 0.0;
      return (a - 1.0) - (u * u - 1.0) / 2.0 + logCosh(4.0 * (a - 1.0)) / 16.0;
    };
    const double enableTarget = s.storedEnabled_ >= 0.5f ? 1.0 : 0.0;
    const double ceilingTarget = s.storedCeilingLinear();
    const double amountTarget = s.storedAmount_;
    double maxRatio = 1.0;
    const auto clipOne = [&](float& sample, std::size_t channel, double c, double mix) {
      double& previous = s.previous_[channel];
      const double x = std::clamp(finiteSample(sample), -kLimit, kLimit);
      // With no mix the sample is only cleaned and clamped. The cached integral is marked stale
      // with a ceiling of -1, which no real c (at least 1e-4) can equal, while previous keeps
      // following the input so that clipping resumes from the true last sample.
      if (mix == 0.0) {
        s.integralCeiling_[channel] = -1.0;
        previous = x;
        sample = static_cast<float>(x);
        return;
      }
      const double u = x / c;
      // The previous input is kept unscaled and divided by the current ceiling, so both ends of
      // the step are measured on the same scale even while the ceiling moves.
      const double u0 = previous / c;
      double delta = 0.0;
      // Both ends inside the knee: the excess and its integral are zero, so delta stays 0 and the
      // cache is refreshed for this ceiling. This is the case the resting pass can take for a
      // whole block.
      if (std::abs(u) <= 1.0 && std::abs(u0) <= 1.0) {
        s.integral_[channel] = 0.0;
        s.integralCeiling_[channel] = c;
      } else {
        // The cached integral belongs to one exact ceiling. While the ceiling is being smoothed,
        // it is computed again from u0 at the new c.
        const double integral0 = c == s.integralCeiling_[channel] ? s.integral_[channel] : excessIntegral(u0);
        const double integral = excessIntegral(u);
        s.integral_[channel] = integral;
        s.integralCeiling_[channel] = c;
        // The quotient below is the mean excess over the step. For nearly equal inputs it would
        // divide one rounding error by another, and 0 by 0 for a constant signal, so the excess at
        // the midpoint stands in.
        if (std::abs(u - u0) < 1e-5)
          delta = excess((u + u0) / 2.0);
        else
          delta = (integral - integral0) / (u - u0);
        if (!std::isfinite(delta)) delta = excess(u);
      }
      // mix scales only the excess: a steady input at 4 times the ceiling has an excess of about
      // -2.75, so a mix of 0.6 gives 4 - 1.65 = 2.35 times the ceiling.
      const double y = std::clamp(finiteOr(x + delta * c * mix, 0.0), -kLimit, kLimit);
      if (mix > 1e-4 && std::abs(x) > c)
        maxRatio = std::max(maxRatio, std::max(std::abs(x), 1e-12) / std::max(std::abs(y), 1e-12));
      previous = x;
      sample = static_cast<float>(y);
    };
    // The smoothers advance once per frame, before either channel, so left and right share the
    // same ceiling and mix. In mono the second channel's state is left as it is.
    for (std::size_t n = 0; n < frames; ++n) {
      smoothTowards(s.enable_, enableTarget, s.c5ms_);
      smoothTowards(s.ceiling_, ceilingTarget, s.c5ms_);
      smoothTowards(s.amount_, amountTarget, s.c5ms_);
      const double c = std::max(s.ceiling_, 1e-4);
      const double mix = s.enable_ * s.amount_;
      clipOne(left[n], 0, c, mix);
      if (right != nullptr) clipOne(right[n], 1, c, mix);
    }
    // Overwritten on each call, so the readout covers this block alone: 0 dB when no sample
    // counted, since maxRatio starts at 1, and at most 24 dB.
    s.clipReductionDb_ = static_cast<float>(std::clamp(20.0 * std::log10(maxRatio), 0.0, 24.0));
  }
};

namespace {

/** Signals that sit inside the knee, cross it, touch the ceiling to the last float step (as -0 and
    exactly at it), and carry non-finite samples. */
enum class Material { inside, bursts, justUnder, atTheCeiling, nonFinite };

void fill(Material material, double rate, double ceiling, std::vector<float>& left, std::vector<float>& right) {
  for (std::size_t i = 0; i < left.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double level = material == Material::inside         ? 0.5
                         : material == Material::bursts       ? (std::fmod(t, 0.2) < 0.1 ? 0.3 : 1.3)
                         : material == Material::justUnder    ? 0.999
                         : material == Material::atTheCeiling ? 1.0
                                                              : 0.7;
    left[i] = static_cast<float>(level * ceiling * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    right[i] = static_cast<float>(level * ceiling * std::cos(2.0 * std::numbers::pi * 330.0 * t));
    // Left lands on the ceiling as a float while right is the next float above it, so one channel
    // can fit the knee in the same frame in which the other does not. On frames divisible by both
    // 97 and 89 the assignments below win.
    if (material == Material::atTheCeiling && i % 97 == 0) {
      left[i] = static_cast<float>(ceiling);
      right[i] = std::nextafter(static_cast<float>(ceiling), 2.0f);
    }
    if (material == Material::atTheCeiling && i % 89 == 0) {
      left[i] = -0.0f;
      right[i] = -static_cast<float>(ceiling);
    }
    if (material == Material::nonFinite && i % 1001 == 0) left[i] = std::nanf("");
    if (material == Material::nonFinite && i % 1003 == 0) right[i] = INFINITY;
  }
}

TEST(SoftClipStageBlockPass, RestingBlocksMatchThePerSampleLoopBitForBit) {
  std::size_t restingBlocks = 0;
  corvane::test::forEachRateBlockAndLayout([&](double rate, std::size_t block, bool stereo) {
    for (const auto material : {Material::inside, Material::bursts, Material::justUnder, Material::atTheCeiling,
                                Material::nonFinite}) {
      SCOPED_TRACE(static_cast<int>(material));
      SoftClipStage fast, frozen;
      fast.setSettings({true, -1.0, 1.0});
      fast.prepare(rate);
      frozen = fast;
      std::vector<float> left(40000), right(40000);
      // The level follows the starting ceiling of -1 dB (0.891) and does not move with the later
      // settings. After the drop to -2 dB (0.794), the justUnder signal, peaking at 0.890,
      // therefore crosses the knee.
      fill(material, rate, std::pow(10.0, -1.0 / 20.0), left, right);
      auto frozenLeft = left, frozenRight = right;
      for (std::size_t start = 0; start < left.size(); start += block) {
        const std::size_t n = std::min(block, left.size() - start);
        // The ceiling moves, the stage is switched off and on again at a lower amount: the smoothers
        // leave their rest and come back to it.
        const std::pair<std::size_t, SoftClipStageSettings> moves[] = {
            {9600, {true, -2.0, 1.0}}, {20000, {false, -2.0, 1.0}}, {26000, {true, -0.5, 0.6}}};
        // A change takes effect at the start of the block that contains its frame, for both stages
        // before either one runs: with blocks of 512, frame 9600 is applied at 9216.
        for (const auto& [at, settings] : moves) {
          if (start <= at && at < start + n) {
            fast.setSettings(settings);
            frozen.setSettings(settings);
          }
        }
        // The probe runs on copies of the stage and the samples, taken after any settings change,
        // so asking whether the resting pass applies cannot disturb the real run.
        auto probe = fast;
        auto probeLeft = std::vector<float>(left.begin() + start, left.begin() + start + n);
        auto probeRight = std::vector<float>(right.begin() + start, right.begin() + start + n);
        restingBlocks +=
            SoftClipStageTestAccess::runInsideKnee(probe, probeLeft.data(), stereo ? probeRight.data() : nullptr, n);
        if (stereo) {
          fast.processLinked({left.data() + start, n}, {right.data() + start, n});
        } else {
          fast.process({left.data() + start, n});
        }
        SoftClipStageTestAccess::perSample(frozen, frozenLeft.data() + start,
                                           stereo ? frozenRight.data() + start : nullptr, n);
        // Checked after each block, because a state that differs may not reach the output until a
        // later one.
        ASSERT_TRUE(SoftClipStageTestAccess::sameState(fast, frozen)) << "block at " << start;
      }
      EXPECT_EQ(std::memcmp(left.data(), frozenLeft.data(), left.size() * sizeof(float)), 0);
      if (stereo) {
        EXPECT_EQ(std::memcmp(right.data(), frozenRight.data(), right.size() * sizeof(float)), 0);
      }
    }
  });
  // The resting pass must actually have been taken, or the comparison shows nothing.
  EXPECT_GT(restingBlocks, 1000u);
}

}  // namespace
}  // namespace corvane::dsp
