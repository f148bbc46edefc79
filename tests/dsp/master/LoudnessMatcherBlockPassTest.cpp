// The loudness matcher's block passes (weighting, gate and estimates first, the difference's
// logarithms and the gain's powers in one batch each) against the per-sample loop they replaced,
// kept here as the reference over the stage's own coefficients and weighting designs: over rates,
// block sizes, mono and linked stereo, both vector widths of the weighting pass, with the settings
// moving mid-run, the output must stay within 1e-7 of it, the matched gain within 1e-9 dB and the
// gate on the same side.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/master/LoudnessMatcher.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The matcher's coefficients, designs and settings, read (never written) by the reference below. */
struct LoudnessMatcherTestAccess {
  struct Prepared {
    double cWindow, c50ms, cAttack, maxStepDb, gatePower, offsetTarget, offsetDb;
    BiquadCoefficients shelf, highPass;
  };
  static Prepared of(const LoudnessMatcher& m) noexcept {
    return {m.cWindow_,           m.c50ms_,    m.cAttack_,    m.maxStepDb_,    m.gatePower_,
            m.settings_.offsetDb, m.offsetDb_, m.shelf_[0].c, m.highPass_[0].c};
  }
};

namespace {

constexpr double kInputLimit = 16.0;
constexpr double kOutputLimit = 32.0;

/** The matcher's per-sample loop as it was, every logarithm and power through the C library, over
    the stage's own coefficients and designs and its own running state, starting where the
    prepared stage starts. */
class PerSampleLoudnessMatcher {
 public:
  using Access = LoudnessMatcherTestAccess;

  explicit PerSampleLoudnessMatcher(const LoudnessMatcher& stage) noexcept : stage_(stage) {
    offsetDb_ = Access::of(stage).offsetDb;
  }

  void run(const float* refL, const float* refR, float* outL, float* outR, std::size_t frames) noexcept {
    const auto p = Access::of(stage_);
    for (auto& b : shelf_) b.c = p.shelf;
    for (auto& b : highPass_) b.c = p.highPass;
    const int channels = refR != nullptr ? 2 : 1;
    const float* refs[2] = {refL, refR};
    float* outs[2] = {outL, outR};
    for (std::size_t n = 0; n < frames; ++n) {
      double wr = 0.0, wo = 0.0;
      double clampedOut[2] = {0.0, 0.0};
      for (int ch = 0; ch < channels; ++ch) {
        const auto r = static_cast<std::size_t>(ch), o = static_cast<std::size_t>(ch + 2);
        const double x = std::clamp(finiteSample(refs[ch][n]), -kInputLimit, kInputLimit);
        const double y = std::clamp(finiteSample(outs[ch][n]), -kInputLimit, kInputLimit);
        clampedOut[ch] = y;
        const double kr = highPass_[r].processGuarded(shelf_[r].processGuarded(x));
        const double ko = highPass_[o].processGuarded(shelf_[o].processGuarded(y));
        wr += kr * kr;
        wo += ko * ko;
      }
      wr /= channels;
      wo /= channels;
      gateEstimate_ = p.c50ms * gateEstimate_ + (1.0 - p.c50ms) * wr;
      gateOpen_ = std::isfinite(gateEstimate_) && gateEstimate_ > p.gatePower;
      if (gateOpen_) {
        referencePower_ = p.cWindow * referencePower_ + (1.0 - p.cWindow) * wr;
        outputPower_ = p.cWindow * outputPower_ + (1.0 - p.cWindow) * wo;
        if (!std::isfinite(referencePower_) || !std::isfinite(outputPower_)) {
          referencePower_ = outputPower_ = 0.0;
          differenceDb_ = 0.0;
        } else if (referencePower_ > 1e-18 && outputPower_ > 1e-18) {
          differenceDb_ = std::clamp(10.0 * std::log10(referencePower_ / outputPower_), -6.0, 6.0);
        }
        double error = differenceDb_ - gainDb_;
        error = std::abs(error) <= 0.01 ? 0.0 : error * (1.0 - p.cAttack);
        gainDb_ = std::clamp(gainDb_ + std::clamp(error, -p.maxStepDb, p.maxStepDb), -6.0, 6.0);
        if (!std::isfinite(gainDb_)) gainDb_ = 0.0;
      }
      offsetDb_ = p.c50ms * offsetDb_ + (1.0 - p.c50ms) * p.offsetTarget;
      if (std::abs(offsetDb_ - p.offsetTarget) < 1e-9) offsetDb_ = p.offsetTarget;
      const double total = offsetDb_ + gainDb_;
      if (total != appliedTotalDb_) {
        appliedTotalDb_ = total;
        appliedGain_ = total < -6.0 ? 0.5011872336272722 : std::pow(10.0, std::min(total, 6.0) / 20.0);
      }
      for (int ch = 0; ch < channels; ++ch) outs[ch][n] = clampOutput(clampedOut[ch] * appliedGain_, kOutputLimit);
    }
  }

  [[nodiscard]] double gainDb() const noexcept { return gainDb_; }
  [[nodiscard]] bool gateOpen() const noexcept { return gateOpen_; }

 private:
  const LoudnessMatcher& stage_;
  std::array<Biquad, 4> shelf_{}, highPass_{};
  double gateEstimate_ = 0.0, referencePower_ = 0.0, outputPower_ = 0.0;
  double differenceDb_ = 0.0, gainDb_ = 0.0, offsetDb_ = 0.0;
  double appliedTotalDb_ = 0.0, appliedGain_ = 1.0;
  bool gateOpen_ = false;
};

struct Comparison {
  double worst = 0.0;
  double worstGainDb = 0.0;
  bool gateDisagreed = false;
};

/** Both over the same reference and programme in blocks of `block`, `move(start)` before each. */
template <class Move>
Comparison sideBySide(LoudnessMatcher& stage, PerSampleLoudnessMatcher& reference, const std::vector<float>& refLeft,
                      const std::vector<float>& refRight, std::vector<float> left, std::vector<float> right,
                      bool stereo, std::size_t block, Move&& move) {
  auto expectLeft = left, expectRight = right;
  Comparison run;
  for (std::size_t start = 0; start < left.size(); start += block) {
    const std::size_t n = std::min(block, left.size() - start);
    move(start);
    if (stereo) {
      stage.processLinked({refLeft.data() + start, n}, {refRight.data() + start, n}, {left.data() + start, n},
                          {right.data() + start, n});
      reference.run(refLeft.data() + start, refRight.data() + start, expectLeft.data() + start,
                    expectRight.data() + start, n);
    } else {
      stage.process({refLeft.data() + start, n}, {left.data() + start, n});
      reference.run(refLeft.data() + start, nullptr, expectLeft.data() + start, nullptr, n);
    }
    run.worstGainDb = std::max(run.worstGainDb, std::abs(stage.gainDb() - reference.gainDb()));
    run.gateDisagreed = run.gateDisagreed || stage.gateOpen() != reference.gateOpen();
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    run.worst = std::max(run.worst, std::abs(double(left[i]) - double(expectLeft[i])));
    if (stereo) run.worst = std::max(run.worst, std::abs(double(right[i]) - double(expectRight[i])));
  }
  return run;
}

/** A reference that pauses (the gate closes) and a programme quieter than it, so the gain rides. */
std::vector<float> withPause(std::vector<float> x, std::size_t from, std::size_t to) {
  std::fill(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to), 0.0f);
  return x;
}

LoudnessMatcherSettings settingsAt(std::size_t start, std::size_t frames) {
  if (start < frames / 3) return {1.0, 0.25, 6.0, -55.0, 0.0};
  if (start < 2 * frames / 3) return {2.0, 0.4, 4.0, -40.0, 2.5};
  return {1.0, 0.3, 6.0, -60.0, -3.0};
}

TEST(LoudnessMatcherBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameSettings) {
  for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{17}, std::size_t{64}, std::size_t{512}, std::size_t{4096}})
      for (const bool stereo : {false, true})
        for (const SimdLevel widest : {SimdLevel::baseline, SimdLevel::avx2}) {
          SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block << (stereo ? " stereo" : " mono")
                                          << (widest == SimdLevel::avx2 ? " wide" : " baseline"));
          const auto frames = static_cast<std::size_t>(rate * 2.0);
          LoudnessMatcher stage(widest);
          stage.setSettings(settingsAt(0, frames));
          stage.prepare(rate);
          PerSampleLoudnessMatcher reference(stage);
          const auto refLeft = withPause(test::sibilantVoice(rate, frames, 0.8, 1), frames / 5, frames / 4);
          const auto refRight = withPause(test::sibilantVoice(rate, frames, 0.6, 2), frames / 5, frames / 4);
          const Comparison run =
              sideBySide(stage, reference, refLeft, refRight, test::sibilantVoice(rate, frames, 0.2, 3),
                         test::sibilantVoice(rate, frames, 0.3, 4), stereo, block,
                         [&](std::size_t start) { stage.setSettings(settingsAt(start, frames)); });
          EXPECT_LE(run.worst, 1e-7);
          EXPECT_LE(run.worstGainDb, 1e-9);
          EXPECT_FALSE(run.gateDisagreed);
        }
}

/** Errors within 0.01 dB leave the gain alone; the batch's logarithm could round across that edge
    where the C library does not. A programme 0.0101 dB or a little more under the reference, with
    the slowest attack at 192 kHz, walks the gain's error down to the edge in steps of about 3e-9 dB,
    so over the sweep the last steps land within a fraction of that on either side of it. */
TEST(LoudnessMatcherBlockPasses, ErrorsWalkedToTheDeadBandsEdgeMatchThePerSampleForm) {
  constexpr double kRate = 192000.0;
  const auto source = test::sine(440.0, kRate, 48000, 0.5);
  for (int k = 0; k < 100; ++k) {
    const double d = 0.0101 + 1.37e-7 * k;
    SCOPED_TRACE(d);
    LoudnessMatcher stage;
    stage.setSettings({1.0, 20.0, 6.0, -55.0, 0.0});
    stage.prepare(kRate);
    PerSampleLoudnessMatcher reference(stage);
    auto programme = source;
    for (float& x : programme) x = static_cast<float>(x * std::pow(10.0, -d / 20.0));
    const Comparison run =
        sideBySide(stage, reference, source, source, programme, programme, false, 4096, [](std::size_t) {});
    ASSERT_LE(run.worst, 1e-7);
    // Deciding the edge the other way moves the gain by 0.01 dB times 1 - cAttack, about 3e-9 dB.
    ASSERT_NEAR(stage.gainDb(), reference.gainDb(), 1e-12);
    ASSERT_GT(stage.gainDb(), 0.0) << "the gain should have walked towards the difference";
  }
}

}  // namespace
}  // namespace corvane::dsp
