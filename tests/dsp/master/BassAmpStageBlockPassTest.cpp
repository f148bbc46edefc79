// The bass amp's block passes (the crossover's channels as lanes, both shapers' log-cosh and the
// duck's gains in batches through the vector maths) against the per-sample loop they replaced, kept
// here as the reference over the stage's own settings and filter designs: over rates, block sizes,
// mono and stereo and settings that move from block to block, the output must stay within 1e-7.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/master/BassAmpStage.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The stage's filter designs and duck coefficients, read (never written) by the reference below. */
struct BassAmpStageTestAccess {
  struct Prepared {
    bool prepared;
    std::array<BiquadCoefficients, 9> designs;  // crossover L, R, split ×2, shelf, low-mid, presence, warmth ×2
    double attack, release;
  };
  static Prepared of(const BassAmpStage& s) noexcept {
    return {s.prepared_,
            {s.crossoverLeft_.c, s.crossoverRight_.c, s.splitFirst_.c, s.splitSecond_.c, s.lowShelf_.c,
             s.lowMidPeak_.c, s.presencePeak_.c, s.warmthLowPass_.c, s.warmthPeak_.c},
            s.attack_,
            s.release_};
  }
};

namespace {

constexpr double kBias = 1.5;

double logCosh(double y) noexcept {
  const double a = std::abs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

double unit(double v) noexcept { return std::clamp(v, 0.0, 1.0); }

/** The bass amp's per-sample loop as it was, every transcendental through the C library, over the
    stage's own settings and designs of each block, with its own filter states, shaper memories and
    envelope, starting where the prepared stage starts (all cleared). */
class PerSampleBassAmp {
 public:
  explicit PerSampleBassAmp(const BassAmpStage& stage) noexcept : stage_(stage) {}
  void process(std::span<float> samples) noexcept { processLinked(samples, samples); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept {
    const auto p = BassAmpStageTestAccess::of(stage_);
    const BassAmpStageSettings& settings = stage_.settings();
    if (!p.prepared || !settings.enabled) return;
    for (std::size_t k = 0; k < f_.size(); ++k) f_[k].c = p.designs[k];
    auto& [crossoverLeft, crossoverRight, splitFirst, splitSecond, lowShelf, lowMidPeak, presencePeak, warmthLowPass,
           warmthPeak] = f_;
    const bool same = left.data() == right.data();
    const std::size_t n = same ? left.size() : std::min(left.size(), right.size());

    const double drive = unit(settings.drive);
    const double preGain = std::pow(10.0, 24.0 * drive / 20.0);
    const double outputGain = drive / std::max(std::sqrt(preGain), 0.25);
    const double sym = unit(settings.symmetry);
    const double wAsym = (1.0 - sym) * unit(settings.asymmetricMix);
    const double wSym = sym * unit(settings.symmetricMix);
    const double keep = unit(settings.dryLowKeep);
    const double duckDepthDb = -6.0 * unit(settings.duck);
    const double tanhBias = std::tanh(kBias);

    for (std::size_t i = 0; i < n; ++i) {
      const double l = left[i];
      const double lowL = crossoverLeft.process(l);
      double r = 0.0, lowR = 0.0;
      double mono = lowL;
      if (!same) {
        r = right[i];
        lowR = crossoverRight.process(r);
        mono = (lowL + lowR) / 2.0;
      }
      const double x = preGain * splitSecond.process(splitFirst.process(mono));

      double shaped = 0.0;
      if (wAsym != 0.0) {
        const double f = logCosh(x + kBias) - tanhBias * x;
        Shaper& sh = asymmetric_;
        const double dx = x - sh.previousInput;
        const bool step = std::abs(dx) >= 1e-7;
        const double out = step ? (f - sh.previousAntiderivative) / dx : std::tanh(x + kBias) - tanhBias;
        (step ? steps_ : holds_) += 1;
        sh.previousInput = x;
        sh.previousAntiderivative = f;
        shaped += wAsym * out;
      }
      if (wSym != 0.0) {
        const double f = logCosh(x);
        Shaper& sh = symmetric_;
        const double dx = x - sh.previousInput;
        const bool step = std::abs(dx) >= 1e-7;
        const double out = step ? (f - sh.previousAntiderivative) / dx : std::tanh(x);
        (step ? steps_ : holds_) += 1;
        sh.previousInput = x;
        sh.previousAntiderivative = f;
        shaped += wSym * out;
      }
      double t = presencePeak.process(lowMidPeak.process(lowShelf.process(shaped * outputGain)));

      const double level = std::abs(t);
      const double c = level > duckEnvelope_ ? p.attack : p.release;
      duckEnvelope_ = level + (duckEnvelope_ - level) * c;
      if (duckDepthDb != 0.0) t *= std::pow(10.0, duckEnvelope_ / (duckEnvelope_ + 0.5) * duckDepthDb / 20.0);

      const double h = warmthPeak.process(warmthLowPass.process(t));
      left[i] = static_cast<float>(l - lowL + keep * lowL + h);
      if (!same) right[i] = static_cast<float>(r - lowR + keep * lowR + h);
    }
  }
  /** How often the shapers took the difference quotient and how often the held tanh. */
  [[nodiscard]] std::size_t steps() const noexcept { return steps_; }
  [[nodiscard]] std::size_t holds() const noexcept { return holds_; }

 private:
  struct Shaper {
    double previousInput = 0.0;
    double previousAntiderivative = 0.0;
  };

  const BassAmpStage& stage_;
  std::array<Biquad, 9> f_{};
  Shaper asymmetric_, symmetric_;
  double duckEnvelope_ = 0.0;
  std::size_t steps_ = 0, holds_ = 0;
};

/** The settings at a frame of the run: both shapers with the duck, the asymmetric one alone with
    warmth, off, the symmetric one alone at full drive, then everything at its middle. */
BassAmpStageSettings settingsAt(std::size_t start, std::size_t frames) {
  static const std::array<BassAmpStageSettings, 5> kParts{{
      {.drive = 0.6, .duck = 0.7, .dryLowKeep = 0.4},
      {.crossoverHz = 120.0, .drive = 0.3, .lowShelf = 0.9, .warmth = 1.0, .symmetry = 0.0},
      {.enabled = false},
      {.splitHz = 80.0, .drive = 1.0, .presenceTone = 0.1, .duck = 1.0, .symmetry = 1.0},
      {.drive = 0.5, .lowMidTone = 0.8, .duck = 0.3, .asymmetricMix = 0.5},
  }};
  return kParts[std::min<std::size_t>(start * kParts.size() / frames, kParts.size() - 1)];
}

/** A kick every 300 ms with a bass line under a voice. */
std::vector<float> bassProgramme(double rate, std::size_t frames, double scale, std::uint32_t seed) {
  auto x = test::sibilantVoice(rate, frames, 0.2 * scale, seed);
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = std::fmod(static_cast<double>(n) / rate, 0.3);
    const double seconds = static_cast<double>(n) / rate;
    x[n] += static_cast<float>(scale * (0.8 * std::exp(-t / 0.06) * std::sin(2.0 * std::numbers::pi * 50.0 * t) +
                                        0.3 * std::sin(2.0 * std::numbers::pi * 82.0 * seconds)));
  }
  return x;
}

TEST(BassAmpStageBlockPasses, StayWithin1e7OfThePerSampleForm) {
  for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{17}, std::size_t{64}, std::size_t{300}, std::size_t{512}, std::size_t{4096}})
      for (const bool stereo : {false, true}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block << (stereo ? " stereo" : " mono"));
        const auto frames = static_cast<std::size_t>(rate * 1.0);
        BassAmpStage stage;
        stage.prepare(rate);
        stage.setSettings(settingsAt(0, frames));
        PerSampleBassAmp reference(stage);
        const double worst = test::largestDifferenceSideBySide(
            stage, reference, bassProgramme(rate, frames, 1.0, 1), bassProgramme(rate, frames, 0.6, 2), stereo, block,
            [&](std::size_t start) { stage.setSettings(settingsAt(start, frames)); }, [](std::size_t) {});
        EXPECT_LE(worst, 1e-7);
        EXPECT_GT(reference.steps(), 0U);
      }
}

/** The shapers' quotient divides the difference of two log-cosh values by the step of their
    inputs, down to steps of 1e-7 where they take the tanh instead. The inputs come out of the same
    filter arithmetic in both forms, so the choice cannot differ between them; but just above the
    threshold the batch's few-ulp differences from the C library are magnified most, and below it
    only the held tanh runs. Quiet tones swept in level carry the steps through 1e-7 both ways. */
TEST(BassAmpStageBlockPasses, QuietTonesWhoseStepsCrossTheShapersThresholdMatchThePerSampleForm) {
  constexpr double kRate = 48000.0;
  BassAmpStageSettings s;
  s.drive = 1.0;
  s.symmetry = 0.5;
  std::size_t steps = 0, holds = 0;
  for (double level = 1e-9; level < 1e-5; level *= 1.25) {
    SCOPED_TRACE(level);
    BassAmpStage stage;
    stage.prepare(kRate);
    stage.setSettings(s);
    PerSampleBassAmp reference(stage);
    auto tone = test::sine(60.0, kRate, 4800, level);
    const double worst = test::largestDifferenceSideBySide(stage, reference, tone, tone, true, 512,
                                                           [](std::size_t) {}, [](std::size_t) {});
    ASSERT_LE(worst, 1e-7);
    steps += reference.steps();
    holds += reference.holds();
  }
  EXPECT_GT(steps, 0U);
  EXPECT_GT(holds, 0U);
}

}  // namespace
}  // namespace corvane::dsp
