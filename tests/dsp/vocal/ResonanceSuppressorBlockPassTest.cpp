// The resonance suppressor's block passes (a group of bands in the lanes of one vector, run up to
// the next update of the targets; the updates' logarithms and powers in batches through the
// vector maths) against the per-sample loop and update they replaced. Only those are kept here:
// they run over a second suppressor's own bands, coefficients and settings, so set-up and resets
// are the stage's. Output within 1e-7, every band's gain within 1e-9. Two decisions jump: a band
// is reduced only above -75 dB, and a mean level below -80 dB restarts the analysis; at an exact
// tie the vector logarithm could fall on the other side than the C library's, so the stage lets
// the C library decide there, and a sweep of levels an ulp apart across each tie checks it. The
// update's neighbour medians come from a sorting network over all bands at once, the bands near
// either end padded with infinities; levels on a coarse grid make many excesses tie exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/ResonanceSuppressor.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The per-sample loop and its update of the targets, over the private state of the suppressor
    it is handed, every logarithm and power through the C library. */
struct ResonanceSuppressorTestAccess {
  using Stage = ResonanceSuppressor;

  static void perSample(Stage& st, float* left, float* right, std::size_t frames) {
    const bool linked = right != nullptr;
    auto& b = st.bands_;
    const auto flushState = [](double s) { return std::abs(s) < 1e-20 ? 0.0 : s; };
    const auto follow = [](double y, double p, double c) {
      const double v = c * y + (1.0 - c) * p;
      return v < 1e-30 ? 0.0 : v;
    };
    for (std::size_t i = 0; i < frames; ++i) {
      const double xl = finiteSample(left[i]);
      const double xr = linked ? finiteSample(right[i]) : 0.0;
      std::array<double, 2> removedL{}, removedR{};  // even and odd bands
      for (std::size_t k = 0; k < Stage::kMaxBands; ++k) {
        const double yl = b.b0[k] * xl + b.s1[0][k];
        b.s1[0][k] = flushState(b.s2[0][k] - b.a1[k] * yl);
        b.s2[0][k] = flushState(-b.b0[k] * xl - b.a2[k] * yl);
        double p = yl * yl, yr = 0.0;
        if (linked) {
          yr = b.b0[k] * xr + b.s1[1][k];
          b.s1[1][k] = flushState(b.s2[1][k] - b.a1[k] * yr);
          b.s2[1][k] = flushState(-b.b0[k] * xr - b.a2[k] * yr);
          const double m = 0.5 * (yl + yr);
          p = m * m;
        }
        b.fast[k] = follow(b.fast[k], p, st.cFast_);
        b.medium[k] = follow(b.medium[k], p, st.cMedium_);
        b.slow[k] = follow(b.slow[k], p, p > b.slow[k] ? st.cSlowRise_ : st.cSlowFall_);
        const double c = b.target[k] < b.gain[k] ? st.cAttack_ : st.cRelease_;
        double g = c * b.gain[k] + (1.0 - c) * b.target[k];
        g = g > 0.999999999 ? 1.0 : g;
        g = g < 0.0 ? 0.0 : g;
        b.gain[k] = g;
        removedL[k % 2] += (1.0 - g) * yl;
        removedR[k % 2] += (1.0 - g) * yr;
      }
      if (++st.counter_ >= 32) {
        st.counter_ = 0;
        updateTargets(st);
      }
      if (st.settings_.enabled) {
        const double outL = xl - (removedL[0] + removedL[1]);
        left[i] = std::isfinite(outL) ? static_cast<float>(outL) : 0.0f;
        if (linked) {
          const double outR = xr - (removedR[0] + removedR[1]);
          right[i] = std::isfinite(outR) ? static_cast<float>(outR) : 0.0f;
        }
      } else {
        left[i] = static_cast<float>(xl);
        if (linked) right[i] = static_cast<float>(xr);
      }
    }
  }

  static void updateTargets(Stage& st) {
    auto& b = st.bands_;
    const std::size_t n = st.bandCount_;
    if (n <= 7) {
      b.target.fill(1.0);
      return;
    }
    const auto powerDb = [](double p) { return 10.0 * std::log10(std::max(p, 1e-30)); };
    std::array<double, 32> L{}, A{}, S{};
    double meanL = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      L[k] = powerDb(b.fast[k]);
      A[k] = powerDb(b.medium[k]);
      S[k] = powerDb(b.slow[k]);
      meanL += L[k];
    }
    meanL /= static_cast<double>(n);
    if (meanL < -80.0) {
      st.initialised_ = false;
      st.warmUpCount_ = 0;
      b.held.fill(0.0);
      b.target.fill(1.0);
      return;
    }
    if (!st.initialised_) {
      for (std::size_t k = 0; k < n; ++k) {
        b.medium[k] = b.slow[k] = b.fast[k];
        A[k] = S[k] = L[k];
      }
      st.initialised_ = true;
    }
    st.warmUpCount_ = std::min(st.warmUpCount_ + 1, st.warmUpLength_);
    const double ramp = static_cast<double>(st.warmUpCount_) / static_cast<double>(st.warmUpLength_);
    // The neighbourhood is the stage's own: the block passes left it as it was.
    const std::array<double, 32> N = Stage::neighbourhoodLevels(A, n);
    std::array<double, 32> D{};
    for (std::size_t k = 0; k < n; ++k) D[k] = L[k] - A[k];
    std::array<double, 32> r{};
    double total = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      std::vector<double> around;
      for (std::size_t j = 2; j <= 6; ++j) {
        if (k >= j) around.push_back(D[k - j]);
        if (k + j < n) around.push_back(D[k + j]);
      }
      double h = D[k];
      if (!around.empty()) {
        std::sort(around.begin(), around.end());
        const std::size_t m = around.size();
        h = m % 2 == 1 ? around[m / 2] : 0.5 * (around[m / 2 - 1] + around[m / 2]);
      }
      double& held = b.held[k];
      if (h < held) h = held * st.cHold_ + h * (1.0 - st.cHold_);
      held = h;
      const double excess = L[k] - std::max(S[k] + 4.0, N[k] + held + st.settings_.thresholdDb);
      if (L[k] > -75.0 && excess > 0.0)
        r[k] = 1.0 - std::pow(10.0, -std::min(st.settings_.maxDb, excess) * st.settings_.depth * ramp / 20.0);
      total += r[k];
    }
    const double scale = total > 2.0 ? 2.0 / total : 1.0;
    for (std::size_t k = 0; k < n; ++k) b.target[k] = std::clamp(1.0 - r[k] * scale, 0.0, 1.0);
    for (std::size_t k = n; k < 32; ++k) b.target[k] = 1.0;
  }

  /** The stage's own update (the batched one). */
  static void stageUpdate(Stage& st) { st.updateTargets(); }
  static Stage::Bands& bands(Stage& st) { return st.bands_; }
  static const Stage::Bands& bands(const Stage& st) { return st.bands_; }
  static bool initialised(const Stage& st) { return st.initialised_; }
  /** As after a long sound: the analysis started and the warm-up over. */
  static void warmedUp(Stage& st) {
    st.initialised_ = true;
    st.warmUpCount_ = st.warmUpLength_;
  }
};

namespace {

using Access = ResonanceSuppressorTestAccess;

/** A suppressor driven through the per-sample loop: the side-by-side runner's reference. */
struct PerSampleForm {
  ResonanceSuppressor& stage;
  void process(std::span<float> x) { Access::perSample(stage, x.data(), nullptr, x.size()); }
  void processLinked(std::span<float> l, std::span<float> r) {
    Access::perSample(stage, l.data(), r.data(), std::min(l.size(), r.size()));
  }
};

/** The sibilant voice with a resonance gliding through the bands from 400 Hz to 5 kHz, and 0.15 s
    of silence each second (the analysis restarts after it). */
std::vector<float> resonantVoice(double rate, std::size_t frames, double level, std::uint32_t seed) {
  auto x = test::sibilantVoice(rate, frames, level, seed);
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double hz = std::min(400.0 * std::pow(12.5, std::fmod(t, 1.0)), 0.4 * rate);
    phase += 2.0 * std::numbers::pi * hz / rate;
    x[i] += static_cast<float>(level * 0.3 * (0.5 + 0.5 * std::sin(7.0 * t)) * std::sin(phase));
    if (std::fmod(t, 1.0) > 0.85) x[i] = 0.0f;
  }
  return x;
}

void expectSameGains(const ResonanceSuppressor& stage, const ResonanceSuppressor& reference, std::size_t block) {
  for (std::size_t k = 0; k < ResonanceSuppressor::kMaxBands; ++k)
    ASSERT_NEAR(stage.bandGain(k), reference.bandGain(k), 1e-9) << "band " << k << " block " << block;
}

TEST(ResonanceSuppressorBlockPasses, StayWithin1e7OfThePerSampleLoopWithSettingsMoving) {
  for (const test::BlockPassCase& c : test::kBlockPassCases) {
    SCOPED_TRACE(c.describe());
    const auto frames = static_cast<std::size_t>(c.rate * 2.2);
    ResonanceSuppressor stage(c.widest), reference;
    for (ResonanceSuppressor* s : {&stage, &reference}) s->prepare(c.rate);
    PerSampleForm perSample{reference};
    double lowestGain = 1.0;
    const double worst = test::largestDifferenceSideBySide(
        stage, perSample, resonantVoice(c.rate, frames, c.level, 1), resonantVoice(c.rate, frames, 0.8 * c.level, 2),
        c.stereo, c.block,
        [&](std::size_t start) {
          // Full depth with quick gains, then shallower with slow gains and a lower threshold,
          // then the subtraction off (the analysis runs on) and on again.
          const double t = static_cast<double>(start) / c.rate;
          ResonanceSuppressor::Settings settings{true, 1.0, 3.0, 12.0, 5.0, 30.0};
          if (t >= 0.7) settings = {true, 0.6, 1.0, 18.0, 60.0, 300.0};
          if (t >= 1.3) settings.enabled = false;
          if (t >= 1.6) settings = {true, 1.0, 0.0, 9.0, 15.0, 60.0};
          for (ResonanceSuppressor* s : {&stage, &reference}) s->setSettings(settings);
        },
        [&](std::size_t block) {
          expectSameGains(stage, reference, block);
          for (std::size_t k = 0; k < stage.bandCount(); ++k) lowestGain = std::min(lowestGain, stage.bandGain(k));
        });
    EXPECT_LE(worst, 1e-7);
    EXPECT_LT(lowestGain, 0.9) << "bands were reduced, so the gains were compared while moving";
  }
}

/** Every band count (the rate sets it, 9 bands at 1 kHz to 32), both vector widths: envelopes on a
    coarse grid of levels, so that many bands' excesses are equal, through many updates; the held
    excesses (the medians) and the targets must be those of a sort of each band's neighbours. */
TEST(ResonanceSuppressorBlockPasses, NeighbourMediansMatchASortWithTiesAndAtBothEnds) {
  for (const double rate : {1000.0, 2000.0, 4000.0, 8000.0, 11025.0, 22050.0, 48000.0})
    for (const SimdLevel widest : {SimdLevel::baseline, SimdLevel::avx2}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz" << (widest == SimdLevel::avx2 ? " wide" : " baseline"));
      ResonanceSuppressor stage(widest), reference;
      for (ResonanceSuppressor* s : {&stage, &reference}) {
        s->prepare(rate);
        s->setSettings({true, 1.0, 0.0, 18.0, 15.0, 60.0});
        Access::warmedUp(*s);
      }
      const std::size_t n = stage.bandCount();
      std::mt19937 random(static_cast<std::uint32_t>(rate));
      std::uniform_int_distribution<int> grid(-12, 0);
      int acted = 0;
      for (int update = 0; update < 300; ++update) {
        for (std::size_t k = 0; k < n; ++k) {
          // Fast and medium levels on a 3 dB grid between -60 and -24 dB, slow low enough that the
          // neighbourhood decides; held excesses carry over from update to update.
          const double fast = std::pow(10.0, 0.3 * grid(random) - 2.4), medium = std::pow(10.0, 0.3 * grid(random) - 2.4);
          for (ResonanceSuppressor* s : {&stage, &reference}) {
            auto& b = Access::bands(*s);
            b.fast[k] = fast;
            b.medium[k] = medium;
            b.slow[k] = 1e-9;
          }
        }
        Access::stageUpdate(stage);
        Access::updateTargets(reference);
        const auto& got = Access::bands(stage);
        const auto& want = Access::bands(std::as_const(reference));
        for (std::size_t k = 0; k < ResonanceSuppressor::kMaxBands; ++k) {
          ASSERT_NEAR(got.held[k], want.held[k], 1e-9) << "band " << k << " update " << update;
          ASSERT_NEAR(got.target[k], want.target[k], 1e-9) << "band " << k << " update " << update;
          acted += want.target[k] < 1.0 ? 1 : 0;
        }
      }
      EXPECT_GT(acted, 0) << "some bands were reduced, so the targets were compared while acting";
    }
}

/** Levels an ulp apart straddle each tie; the stage's update must decide as the C library does. */
TEST(ResonanceSuppressorBlockPasses, TiesAtMinus75And80DbAreDecidedAsByTheCLibrary) {
  const double atMinus75 = std::pow(10.0, -7.5), atMinus80 = 1e-8;
  int reduced = 0, restarted = 0;
  for (int step = -64; step <= 64; ++step) {
    const double nudge = 1.0 + step * 0x1p-52;
    SCOPED_TRACE(testing::Message() << "ulp step " << step);
    ResonanceSuppressor stage, reference;
    for (ResonanceSuppressor* s : {&stage, &reference}) {
      s->prepare(48000.0);
      s->setSettings({true, 1.0, 6.0, 18.0, 15.0, 60.0});
      Access::warmedUp(*s);
      // Band 5 alone at -75 dB among quiet neighbours, so it stands out by far; loud bands from 20
      // up hold the mean above -80 dB.
      auto& b = Access::bands(*s);
      for (std::size_t k = 0; k < ResonanceSuppressor::kMaxBands; ++k)
        b.fast[k] = b.medium[k] = b.slow[k] = k >= 20 ? 1e-3 : 1e-11;
      b.fast[5] = atMinus75 * nudge;
    }
    Access::stageUpdate(stage);
    Access::updateTargets(reference);
    ASSERT_NEAR(Access::bands(stage).target[5], Access::bands(reference).target[5], 1e-12);
    reduced += Access::bands(reference).target[5] < 1.0 ? 1 : 0;

    for (ResonanceSuppressor* s : {&stage, &reference}) {
      Access::warmedUp(*s);
      auto& b = Access::bands(*s);
      // Every band an ulp step apart: the mean moves by about an ulp of -80 every 15 steps.
      for (std::size_t k = 0; k < ResonanceSuppressor::kMaxBands; ++k) {
        b.medium[k] = b.slow[k] = atMinus80;
        b.fast[k] = atMinus80 * nudge;
      }
    }
    Access::stageUpdate(stage);
    Access::updateTargets(reference);
    ASSERT_EQ(Access::initialised(stage), Access::initialised(reference));
    restarted += Access::initialised(reference) ? 0 : 1;
  }
  // Both sweeps straddle their tie.
  EXPECT_GT(reduced, 0);
  EXPECT_LT(reduced, 129);
  EXPECT_GT(restarted, 0);
  EXPECT_LT(restarted, 129);
}

}  // namespace
}  // namespace corvane::dsp
