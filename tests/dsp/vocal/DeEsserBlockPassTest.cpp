// The de-esser's block passes (batched logarithms, tanh, coefficients and gains through the vector
// maths) against the per-sample loop they replaced, kept here as the reference over the stage's own
// settings and prepared state: on fixed signals, rates, block sizes and settings the output must
// stay within 1e-7 of it and the reduction readout on the same float.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/DeEsser.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The de-esser's settings and prepared state, read (never written) by the reference below. */
struct DeEsserTestAccess {
  struct Prepared {
    double rate, ramp, envelopeAttack, envelopeRelease, reductionAttack, normalisedRise, normalisedFall;
    double enableGoal, amountGoal, maxReduction;
    const std::array<std::array<Biquad, 4>, 2>& sections;
  };
  static Prepared of(const DeEsser& s) noexcept {
    return {s.sampleRate_,     s.rampCoeff_,      s.envelopeAttack_, s.envelopeRelease_, s.reductionAttack_,
            s.normalisedRise_, s.normalisedFall_, s.enableTarget(),  s.amountTarget(),   s.maxReductionDb_.load(),
            s.sections_};
  }
};

namespace {

/** The de-esser's per-sample loop as it was, every transcendental through the C library, over the
    stage's own settings, coefficients and split design (read after the stage has run the same block,
    so a gliding crossover is designed as the block had it) and its own running state. */
class PerSampleDeEsser {
 public:
  explicit PerSampleDeEsser(const DeEsser& stage) : stage_(stage) {
    const auto p = DeEsserTestAccess::of(stage);
    smoothedEnable_ = p.enableGoal;
    smoothedAmount_ = p.amountGoal;
  }

  void process(std::span<float> x) { process(x.data(), nullptr, x.size()); }
  void processLinked(std::span<float> l, std::span<float> r) {
    process(l.data(), r.data(), std::min(l.size(), r.size()));
  }

  void process(float* left, float* right, std::size_t n) {
    const auto p = DeEsserTestAccess::of(stage_);
    for (std::size_t c = 0; c < 2; ++c)
      for (std::size_t k = 0; k < 4; ++k) sections_[c][k].c = p.sections[c][k].c;
    const bool stereo = right != nullptr;
    const double maxReduction = p.maxReduction;
    const double blend = std::clamp((maxReduction - 12.0) / 48.0, 0.0, 1.0);
    const int channels = stereo ? 2 : 1;
    const double channelScale = stereo ? 0.5 : 1.0;
    std::array<float*, 2> data{left, right};
    double applied = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      ramp(smoothedEnable_, p.enableGoal, p.ramp);
      ramp(smoothedAmount_, p.amountGoal, p.ramp);
      const double amount = smoothedAmount_;
      std::array<double, 2> x{}, low{}, high{};
      double powerHigh = 0.0, powerFull = 0.0;
      for (int c = 0; c < channels; ++c) {
        auto& s = sections_[static_cast<std::size_t>(c)];
        x[c] = finiteSample(data[c][i]);
        low[c] = s[1].processGuarded(s[0].processGuarded(x[c]));
        high[c] = s[3].processGuarded(s[2].processGuarded(x[c]));
        powerHigh += high[c] * high[c];
        powerFull += x[c] * x[c];
      }
      powerHigh *= channelScale;
      powerFull *= channelScale;
      envelopeHigh_ += (powerHigh > envelopeHigh_ ? p.envelopeAttack : p.envelopeRelease) * (powerHigh - envelopeHigh_);
      envelopeFull_ += (powerFull > envelopeFull_ ? p.envelopeAttack : p.envelopeRelease) * (powerFull - envelopeFull_);
      if (std::abs(envelopeHigh_) < 1e-20) envelopeHigh_ = 0.0;
      if (std::abs(envelopeFull_) < 1e-20) envelopeFull_ = 0.0;
      double reduction = 0.0;
      if (10.0 * std::log10(std::max(1e-12, envelopeFull_)) > -60.0) {
        const double over = 10.0 * std::log10((envelopeHigh_ + 1e-12) / (envelopeFull_ + 1e-12)) + 6.0 + 14.0 * amount;
        double knee;
        if (over <= -3.0)
          knee = 0.0;
        else if (over >= 3.0)
          knee = (2.0 / 3.0) * over;
        else
          knee = (2.0 / 3.0) * (over + 3.0) * (over + 3.0) / 12.0;
        const double scaled = (0.35 + 0.65 * amount) * knee;
        const double proportional = std::clamp(over / 10.0, 0.0, 1.0) * maxReduction;
        reduction = maxReduction * std::tanh(((proportional - scaled) * blend + scaled) / maxReduction);
      }
      const double normalised = std::clamp(reduction / maxReduction, 0.0, 1.0);
      smoothTowards(normalisedReduction_, normalised,
                    normalised > normalisedReduction_ ? p.normalisedRise : p.normalisedFall);
      const double coeff = reduction > reductionDb_
                               ? p.reductionAttack
                               : smoothingCoefficient(0.022 + 0.048 * normalisedReduction_, p.rate);
      smoothTowards(reductionDb_, reduction, coeff);
      const double highGain = std::pow(10.0, -reductionDb_ / 20.0);
      const double fadeAmount = amount > 0.0 ? std::min(1.0, amount) : 0.0;
      const double s = std::clamp(fadeAmount / 0.04, 0.0, 1.0);
      const double wet = smoothedEnable_ * s * s * (3.0 - 2.0 * s);
      for (int c = 0; c < channels; ++c)
        data[c][i] = clampOutput(x[c] + wet * ((low[c] + highGain * high[c]) - x[c]), 16.0);
      applied = wet * reductionDb_;
    }
    lastReductionDb = static_cast<float>(std::clamp(applied, 0.0, maxReduction));
  }

  float lastReductionDb = 0.0f;

 private:
  static void ramp(double& value, double target, double coeff) {
    smoothTowards(value, target, coeff);
    if (std::abs(value - target) < 1e-9) value = target;
  }

  const DeEsser& stage_;
  double envelopeHigh_ = 0.0, envelopeFull_ = 0.0, reductionDb_ = 0.0, normalisedReduction_ = 0.0;
  double smoothedEnable_ = 0.0, smoothedAmount_ = 0.0;
  std::array<std::array<Biquad, 4>, 2> sections_{};
};

struct Case {
  double rate;
  std::size_t block;
  bool stereo;
  DeEsserSettings settings;
  double level;
};

/** Every case with the split filters at each vector width. */
template <std::size_t N>
std::vector<std::pair<Case, SimdLevel>> casesAtBothWidths(const Case (&cases)[N]) {
  std::vector<std::pair<Case, SimdLevel>> out;
  for (const Case& c : cases)
    for (SimdLevel widest : {SimdLevel::baseline, SimdLevel::avx2}) out.emplace_back(c, widest);
  return out;
}

TEST(DeEsserBlockPasses, StayWithin1e7OfThePerSampleFormOnTheSameReadout) {
  const Case cases[] = {
      {48000.0, 512, true, {true, 0.6, 6000.0, 12.0}, 1.0},    {48000.0, 1, false, {true, 1.0, 7000.0, 6.0}, 1.0},
      {44100.0, 17, true, {true, 0.3, 4500.0, 24.0}, 0.5},     {96000.0, 64, true, {true, 0.8, 9000.0, 60.0}, 2.0},
      {48000.0, 4096, false, {true, 0.02, 6000.0, 12.0}, 1.0}, {22050.0, 512, true, {true, 1.0, 8000.0, 40.0}, 0.25},
  };
  for (const auto& [c, widest] : casesAtBothWidths(cases)) {
    SCOPED_TRACE(widest == SimdLevel::avx2 ? "wide" : "baseline");
    const std::size_t frames = static_cast<std::size_t>(c.rate * 1.5);
    DeEsser stage(widest);
    stage.setSettings(c.settings);
    stage.prepare(c.rate);
    PerSampleDeEsser reference(stage);
    const double worst = test::largestDifferenceSideBySide(
        stage, reference, test::sibilantVoice(c.rate, frames, c.level, 1),
        test::sibilantVoice(c.rate, frames, 0.8 * c.level, 2), c.stereo, c.block,
        [&](std::size_t start) {
          // Halfway through, the crossover and the amount move, so the glide and ramps run too.
          if (start >= frames / 2 && start < frames / 2 + c.block) {
            DeEsserSettings moved = c.settings;
            moved.frequencyHz = 3500.0;
            moved.amount = 1.0 - c.settings.amount;
            stage.setSettings(moved);
          }
        },
        [&](std::size_t block) {
          ASSERT_EQ(stage.lastReductionDb(), reference.lastReductionDb) << "rate " << c.rate << " block " << block;
        });
    EXPECT_LE(worst, 1e-7) << "rate " << c.rate << " block " << c.block;
  }
}

/** The gate at -60 dB of envelope is the one decision that jumps: a level swept across it in
    steps of a thousandth of a dB must open it on the same samples as the per-sample form. */
TEST(DeEsserBlockPasses, GateAtMinus60DbOpensOnTheSameSamples) {
  constexpr double kRate = 48000.0;
  for (int step = -50; step <= 50; ++step) {
    const double level = std::pow(10.0, (-60.0 + 0.001 * step) / 20.0) * std::sqrt(2.0);  // sine RMS at the gate
    auto x = test::sine(7500.0, kRate, 4800, level);
    auto reference = x;
    DeEsser stage;
    stage.setSettings({true, 1.0, 6000.0, 30.0});
    stage.prepare(kRate);
    PerSampleDeEsser per(stage);
    for (std::size_t start = 0; start < x.size(); start += 64) {
      stage.process(std::span<float>(x.data() + start, 64));
      per.process(reference.data() + start, nullptr, 64);
      ASSERT_EQ(stage.lastReductionDb(), per.lastReductionDb) << step;
    }
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], reference[i], 1e-7) << step;
  }
}

}  // namespace
}  // namespace corvane::dsp
