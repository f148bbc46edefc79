// The key-aware harmonic stage's block passes (a group of probes in the lanes of one vector, run
// over a chunk of samples) against the per-sample loop they replaced. Only that loop is kept here:
// it runs over a second stage's own probes, coefficients and settings, so set-up, key changes and
// resets are the stage's. The passes do the same IEEE operations per probe in the same order (no
// transcendental is involved), except that they flush the sections' states and the analysis
// envelopes at the end of each chunk where the loop flushes them at every step, and multiply by
// the reciprocals of two constants the loop divides by: the forms part by roundings, and where a
// state passes within 1e-20 of zero by less than that. The tests hold the output within 1e-7 and
// every probe's coefficient within 1e-9, on both vector widths.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/KeyScaleSpectralStage.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The per-sample loop, over the private state of the stage it is handed. */
struct KeyScaleSpectralStageTestAccess {
  static void perSample(KeyScaleSpectralStage& st, float* left, float* right, std::size_t frames) {
    if (!st.active_) return;
    const bool linked = right != nullptr;
    auto& p = st.p_;
    const auto flushState = [](double s) { return std::abs(s) < 1e-20 ? 0.0 : s; };
    const auto flushPower = [](double v) { return v < 1e-30 ? 0.0 : v; };
    const std::size_t count = st.probeCount_;
    for (std::size_t i = 0; i < frames; ++i) {
      const double xl = finiteSample(left[i]);
      const double xr = linked ? finiteSample(right[i]) : 0.0;
      const double s = linked ? 0.5 * (xl + xr) : xl;

      const double power = s * s;
      st.fast_ = flushPower(st.fast_ + st.k2_5_ * (power - st.fast_));
      st.slow_ = flushPower(st.slow_ + st.k150_ * (power - st.slow_));
      const double tau =
          std::clamp(((st.fast_ + 1e-12) / (st.slow_ + 1e-12) - 1.5848931924611136) / 0.6538279461072258, 0.0, 1.0);
      const double duckTarget = 1.0 - tau * st.settings_.duck;
      st.duckFactor_ += (duckTarget < st.duckFactor_ ? st.k1_5_ : st.k150_) * (duckTarget - st.duckFactor_);
      const bool sounding = st.slow_ > 1e-8;
      const double window = std::max(st.ratioHigh_ - st.ratioLow_, 1e-9);
      const double liftScale = st.settings_.liftEnabled ? st.liftFactor_ : 0.0;
      for (std::size_t k = 0; k < count; ++k) {
        const double n = p.nb0[k] * s + p.an1[k];
        p.an1[k] = flushState(p.an2[k] - p.na1[k] * n);
        p.an2[k] = flushState(-p.nb0[k] * s - p.na2[k] * n);
        const double w = p.wb0[k] * s + p.aw1[k];
        p.aw1[k] = flushState(p.aw2[k] - p.wa1[k] * w);
        p.aw2[k] = flushState(-p.wb0[k] * s - p.wa2[k] * w);
        const double narrowEnv = flushPower(p.narrowEnv[k] + st.k200_ * (n * n - p.narrowEnv[k]));
        const double wideEnv = flushPower(p.wideEnv[k] + st.k200_ * (w * w - p.wideEnv[k]));
        p.narrowEnv[k] = narrowEnv;
        p.wideEnv[k] = wideEnv;
        const double held = p.held[k];
        p.held[k] = std::max(narrowEnv, flushPower(held + st.k900_ * (narrowEnv - held)));
        double e = 0.0;
        if (sounding && narrowEnv > 1e-9) {
          const double rho = std::clamp((narrowEnv / (wideEnv + 1e-30) - st.ratioLow_) / window, 0.0, 1.0);
          double h = 0.0;
          if (p.inScale[k] == 0) {
            h = rho * st.cutFactor_;
          } else if (liftScale != 0.0) {
            const double decay = std::clamp((p.held[k] / std::max(narrowEnv, 1e-30) - 1.99526) / 10.59399, 0.0, 1.0);
            h = rho * decay * liftScale;
          }
          e = p.weight[k] * st.settings_.amount * h;
        }
        double action = p.action[k] + st.k200_ * (e - p.action[k]);
        if (std::abs(action) < 1e-30) action = 0.0;
        p.action[k] = action;
        p.coefficient[k] = action * st.duckFactor_;
      }

      double addL = 0.0, addR = 0.0;
      for (std::size_t k = 0; k < count; ++k) {
        const double c = p.coefficient[k];
        const double yl = p.nb0[k] * xl + p.ps1[0][k];
        p.ps1[0][k] = flushState(p.ps2[0][k] - p.na1[k] * yl);
        p.ps2[0][k] = flushState(-p.nb0[k] * xl - p.na2[k] * yl);
        addL += c * yl;
        if (linked) {
          const double yr = p.nb0[k] * xr + p.ps1[1][k];
          p.ps1[1][k] = flushState(p.ps2[1][k] - p.na1[k] * yr);
          p.ps2[1][k] = flushState(-p.nb0[k] * xr - p.na2[k] * yr);
          addR += c * yr;
        }
      }
      const double outL = xl + addL;
      left[i] = std::isfinite(outL) ? static_cast<float>(outL) : 0.0f;
      if (linked) {
        const double outR = xr + addR;
        right[i] = std::isfinite(outR) ? static_cast<float>(outR) : 0.0f;
      }
    }
  }

  /** The largest magnitude of any section state, analysis and processing, of every probe slot, and
      whether any state is subnormal. */
  static std::pair<double, bool> stateRange(const KeyScaleSpectralStage& st) {
    const auto& p = st.p_;
    double largest = 0.0;
    bool subnormal = false;
    for (std::size_t k = 0; k < KeyScaleSpectralStage::kMaxProbes; ++k)
      for (double s : {p.an1[k], p.an2[k], p.aw1[k], p.aw2[k], p.ps1[0][k], p.ps2[0][k], p.ps1[1][k], p.ps2[1][k]}) {
        largest = std::max(largest, std::abs(s));
        subnormal = subnormal || std::fpclassify(s) == FP_SUBNORMAL;
      }
    return {largest, subnormal};
  }
};

namespace {

using analysis::MusicMode;

/** A stage driven through the per-sample loop: the side-by-side runner's reference. */
struct PerSampleForm {
  KeyScaleSpectralStage& stage;
  void process(std::span<float> x) { KeyScaleSpectralStageTestAccess::perSample(stage, x.data(), nullptr, x.size()); }
  void processLinked(std::span<float> l, std::span<float> r) {
    KeyScaleSpectralStageTestAccess::perSample(stage, l.data(), r.data(), std::min(l.size(), r.size()));
  }
};

KeyScaleSpectralSettings processorSettings() {
  return {true, 1.0, 1.5, 0.75, true, 0.35, 1.0, 4.0, 120.0, 2000.0, 1200.0};
}

/** Notes struck every 0.3 s and left to decay (so lifts act), each with three partials, over the
    sibilant voice; every third note off the C major scale (so cuts act), onsets duck. */
std::vector<float> struckNotes(double rate, std::size_t frames, double level, std::uint32_t seed) {
  constexpr int kNotes[] = {60, 61, 64, 66, 67, 70, 72, 63, 55, 68, 76, 49};
  auto x = test::sibilantVoice(rate, frames, 0.3 * level, seed);
  const auto strike = static_cast<std::size_t>(0.3 * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t which = (i / strike + seed) % std::size(kNotes);
    const double f = 440.0 * std::pow(2.0, (kNotes[which] - 69) / 12.0);
    const double t = static_cast<double>(i % strike) / rate;
    const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(i) / rate;
    const double partials = std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.25 * std::sin(3.0 * phase);
    x[i] += static_cast<float>(level * 0.5 * std::exp(-t / 0.12) * partials);
  }
  return x;
}

void expectSameProbes(const KeyScaleSpectralStage& stage, const KeyScaleSpectralStage& reference, std::size_t block) {
  ASSERT_EQ(stage.probeCount(), reference.probeCount());
  for (std::size_t k = 0; k < stage.probeCount(); ++k)
    ASSERT_NEAR(stage.probeCoefficient(k), reference.probeCoefficient(k), 1e-9) << "probe " << k << " block " << block;
}

/** Both channels of a run, processed in place. */
struct Channels {
  std::vector<float>& left;
  std::vector<float>& right;
};

/** One block, mono or linked, through the stage's block pass and through the per-sample loop on the
    reference stage. */
void processBoth(KeyScaleSpectralStage& stage, KeyScaleSpectralStage& reference, Channels x, Channels ref,
                 std::size_t start, std::size_t n, bool linked) {
  if (linked) {
    stage.processLinked({x.left.data() + start, n}, {x.right.data() + start, n});
    KeyScaleSpectralStageTestAccess::perSample(reference, ref.left.data() + start, ref.right.data() + start, n);
  } else {
    stage.process({x.left.data() + start, n});
    KeyScaleSpectralStageTestAccess::perSample(reference, ref.left.data() + start, nullptr, n);
  }
}

TEST(KeyScaleSpectralStageBlockPasses, StayWithin1e7OfThePerSampleLoopWithSettingsAndKeyMoving) {
  for (const test::BlockPassCase& c : test::kBlockPassCases) {
    SCOPED_TRACE(c.describe());
    const auto frames = static_cast<std::size_t>(c.rate * 2.1);
    KeyScaleSpectralStage stage(c.widest), reference;
    for (KeyScaleSpectralStage* s : {&stage, &reference}) {
      s->prepare(c.rate);
      s->setSettings(processorSettings());
      s->setDetectedKey(0, MusicMode::Major, 0.9);
    }
    ASSERT_TRUE(stage.active());
    PerSampleForm perSample{reference};
    double strongestLift = 0.0, deepestCut = 0.0;
    const double worst = test::largestDifferenceSideBySide(
        stage, perSample, struckNotes(c.rate, frames, c.level, 1), struckNotes(c.rate, frames, 0.8 * c.level, 2),
        c.stereo, c.block,
        [&](std::size_t start) {
          const double t = static_cast<double>(start) / c.rate;
          for (KeyScaleSpectralStage* s : {&stage, &reference}) {
            // Lifts act once a note has decayed below its held level, from about 0.6 s. Then the
            // settings move (no lifts, a deeper cut, less duck, another ratio window), the key
            // changes (probes rebuilt), lifts return and the limits move.
            KeyScaleSpectralSettings moved = processorSettings();
            if (t >= 0.9 && t < 1.3) {
              moved.amount = 0.6;
              moved.maxCutDb = 4.0;
              moved.liftEnabled = false;
              moved.duck = 0.3;
              moved.ratioOffsetDb = 1.0;
            }
            if (t >= 1.6) {
              moved.liftDb = 2.0;
              moved.minHz = 60.0;
              moved.maxHz = 1500.0;
            }
            s->setSettings(moved);
            if (t >= 1.1) s->setDetectedKey(9, MusicMode::Minor, 0.8);
          }
        },
        [&](std::size_t block) {
          expectSameProbes(stage, reference, block);
          for (std::size_t k = 0; k < stage.probeCount(); ++k) {
            strongestLift = std::max(strongestLift, stage.probeCoefficient(k));
            deepestCut = std::min(deepestCut, stage.probeCoefficient(k));
          }
        });
    EXPECT_LE(worst, 1e-7);
    // Both kinds of probe acted, so both were compared.
    EXPECT_GT(strongestLift, 1e-4);
    EXPECT_LT(deepestCut, -1e-2);
  }
}

// In mono the left processing section runs as the analysis section until a linked block needs it:
// switching between mono and linked blocks, and a reset in between, must keep each section's own
// history as the per-sample loop does.
TEST(KeyScaleSpectralStageBlockPasses, MonoAndLinkedBlocksInTurnKeepEachSectionsHistory) {
  constexpr double kRate = 48000.0;
  for (SimdLevel widest : {SimdLevel::baseline, SimdLevel::avx2}) {
    KeyScaleSpectralStage stage(widest), reference;
    for (KeyScaleSpectralStage* s : {&stage, &reference}) {
      s->prepare(kRate);
      s->setSettings(processorSettings());
      s->setDetectedKey(2, MusicMode::Major, 0.9);
    }
    auto left = struckNotes(kRate, 48000, 1.0, 3), right = struckNotes(kRate, 48000, 0.7, 4);
    auto refLeft = left, refRight = right;
    constexpr std::size_t kBlock = 1000;
    for (std::size_t start = 0, index = 0; start < left.size(); start += kBlock, ++index) {
      const bool linked = (index / 3) % 2 == 1;  // three mono blocks, three linked, ...
      if (index == 30) {
        stage.reset();
        reference.reset();
      }
      processBoth(stage, reference, {left, right}, {refLeft, refRight}, start, kBlock, linked);
      expectSameProbes(stage, reference, index);
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_NEAR(left[i], refLeft[i], 1e-7) << "sample " << i;
      ASSERT_NEAR(right[i], refRight[i], 1e-7) << "sample " << i;
    }
  }
}

// The passes take the probes two vectors at a time and a last single vector where at most one
// vector's worth is left, so the probe count decides which paths run: every remainder of the count
// by eight (four-lane pairs) and by four (two-lane pairs) is taken here. A probe run in the wrong
// lane or left out would be off by its whole action; the forms otherwise differ by roundings, so
// coefficients are held within 1e-12 and output within 1e-7.
TEST(KeyScaleSpectralStageBlockPasses, EveryProbeCountLeftoverMatchesThePerSampleLoop) {
  constexpr double kRate = 48000.0;
  // Highest probe frequencies giving probe counts (C major from 120 Hz, lifts to 1200 Hz) with
  // every remainder by eight.
  constexpr double kTops[] = {135.0, 140.0, 160.0, 165.0, 185.0, 200.0, 210.0, 500.0, 700.0, 1000.0, 1500.0, 2000.0};
  std::array<bool, 8> remainders{};
  for (double top : kTops) {
    for (SimdLevel widest : {SimdLevel::baseline, SimdLevel::avx2}) {
      for (bool stereo : {false, true}) {
        KeyScaleSpectralStage stage(widest), reference;
        KeyScaleSpectralSettings settings = processorSettings();
        settings.maxHz = top;
        for (KeyScaleSpectralStage* s : {&stage, &reference}) {
          s->prepare(kRate);
          s->setSettings(settings);
          s->setDetectedKey(0, MusicMode::Major, 0.9);
        }
        const std::size_t count = stage.probeCount();
        remainders[count % 8] = true;
        SCOPED_TRACE(testing::Message() << "top " << top << " probes " << count << (stereo ? " stereo" : " mono")
                                        << (widest == SimdLevel::avx2 ? " wide" : " baseline"));
        // A decaying tone on every probe, struck in three waves, so every probe (the leftover ones
        // too) cuts or lifts.
        auto tones = [&](double level, std::uint32_t seed) {
          auto x = test::sibilantVoice(kRate, 24000, 0.1 * level, seed);
          for (std::size_t k = 0; k < count; ++k) {
            const double onset = 0.05 * static_cast<double>(k % 3);
            for (std::size_t i = 0; i < x.size(); ++i) {
              const double t = static_cast<double>(i) / kRate - onset;
              if (t >= 0.0)
                x[i] += static_cast<float>(level * 0.3 * std::exp(-t / 0.1) *
                                           std::sin(2.0 * std::numbers::pi * stage.probeFrequency(k) * t));
            }
          }
          return x;
        };
        auto left = tones(1.0, 5), right = tones(0.7, 6);
        double lastProbeAction = 0.0;
        auto refLeft = left, refRight = right;
        constexpr std::size_t kBlock = 300;  // straddles the chunk length
        for (std::size_t start = 0; start < left.size(); start += kBlock) {
          const std::size_t n = std::min(kBlock, left.size() - start);
          processBoth(stage, reference, {left, right}, {refLeft, refRight}, start, n, stereo);
          for (std::size_t k = 0; k < count; ++k)
            ASSERT_NEAR(stage.probeCoefficient(k), reference.probeCoefficient(k), 1e-12)
                << "probe " << k << " at " << start;
          if (count > 0) lastProbeAction = std::max(lastProbeAction, std::abs(stage.probeCoefficient(count - 1)));
        }
        EXPECT_GT(lastProbeAction, 1e-4);
        for (std::size_t i = 0; i < left.size(); ++i) {
          ASSERT_NEAR(left[i], refLeft[i], 1e-7) << "sample " << i;
          ASSERT_NEAR(right[i], refRight[i], 1e-7) << "sample " << i;
        }
      }
    }
  }
  for (std::size_t r = 0; r < remainders.size(); ++r) EXPECT_TRUE(remainders[r]) << "no probe count leaves " << r;
}

// Where sound stops, the sections ring down through the flush floor: the passes flush at the end of
// a chunk, the loop at every step. In both the states must stay out of the subnormal range and fall
// to the floor's order, the output to exact silence, and the two stay within 1e-7 of each other on
// the way, in mono and linked. (A high-Q section's states can keep circling at about 1e-18 once a
// flush has zeroed one of them mid-swing, in the loop as in the passes; only the actions, which
// decide the output, fall to zero.)
TEST(KeyScaleSpectralStageBlockPasses, AfterSoundStopsTheSectionsRingDownAndTheOutputFallsSilent) {
  constexpr double kRate = 48000.0;
  for (SimdLevel widest : {SimdLevel::baseline, SimdLevel::avx2}) {
    for (bool stereo : {false, true}) {
      SCOPED_TRACE(testing::Message() << (stereo ? "stereo" : "mono") << (widest == SimdLevel::avx2 ? " wide" : ""));
      KeyScaleSpectralStage stage(widest), reference;
      for (KeyScaleSpectralStage* s : {&stage, &reference}) {
        s->prepare(kRate);
        s->setSettings(processorSettings());
        s->setDetectedKey(0, MusicMode::Major, 0.9);
      }
      // A second of notes, then four seconds of digital silence: the slowest probe section (Q 14 at
      // 120 Hz) takes about two seconds to ring down by 1e-20.
      auto left = struckNotes(kRate, 48000, 1.0, 7), right = struckNotes(kRate, 48000, 0.7, 8);
      left.resize(5 * 48000, 0.0f);
      right.resize(5 * 48000, 0.0f);
      auto refLeft = left, refRight = right;
      constexpr std::size_t kBlock = 300;
      for (std::size_t start = 0; start < left.size(); start += kBlock) {
        const std::size_t n = std::min(kBlock, left.size() - start);
        processBoth(stage, reference, {left, right}, {refLeft, refRight}, start, n, stereo);
        expectSameProbes(stage, reference, start);
      }
      for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(left[i], refLeft[i], 1e-7) << "sample " << i;
        ASSERT_NEAR(right[i], refRight[i], 1e-7) << "sample " << i;
      }
      for (const KeyScaleSpectralStage* s : {&stage, &reference}) {
        const auto [largest, subnormal] = KeyScaleSpectralStageTestAccess::stateRange(*s);
        EXPECT_LT(largest, 1e-15);
        EXPECT_FALSE(subnormal);
      }
      for (std::size_t i = 4 * 48000; i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0.0f) << "sample " << i;
        if (stereo) {
          ASSERT_EQ(right[i], 0.0f) << "sample " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane::dsp
