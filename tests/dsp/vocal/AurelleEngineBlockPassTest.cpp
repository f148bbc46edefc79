// The vocal-character engine's block passes (the analyser's sections in pairs of lanes, the
// presence bell's gains in one batch of powers, left and right side by side) against the per-sample
// loop they replaced. Only that loop is kept here: it runs on the designs and coefficients the
// engine prepared and on the settings the engine holds, read through a small test access, with its
// own running state. On fixed signals over rates, block sizes and moving settings the output must
// stay within 1e-7 of it and the readouts within 1e-9.
//
// The only value the block pass computes differently is the bell's gain 10^(D·I/20) (vector
// powers, a few ulp from the C library's). Every decision — the presence cut's direction and its
// snap to 0, the envelopes' and sections' flushes — is taken on values computed exactly as before,
// except the flushes of the sections after the bell, whose states may land a few ulp either side
// of 1e-20 and so change the output by about 1e-20; the signals end in silence so that the cut
// snaps back to 0 and every flush is crossed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/AurelleEngine.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace aurelle {

/** Read-only view of the analyser's prepared designs. */
struct AurelleAnalyzerTestAccess {
  static constexpr int kTransient = AurelleAnalyzer::kBandCount;

  /** A band's high-pass (band kTransient: the transient's high-pass). */
  static corvane::dsp::BiquadCoefficients highPass(const AurelleAnalyzer& a, int band) {
    return a.highPasses_[static_cast<std::size_t>(band / 2)].laneCoefficients(band % 2);
  }
  /** A band's low-pass, the identity for the band that has none. */
  static corvane::dsp::BiquadCoefficients lowPass(const AurelleAnalyzer& a, int band) {
    if (a.bandEdges(band)[1] <= 0.0) return corvane::dsp::BiquadCoefficients::identity();
    return a.lowPasses_[static_cast<std::size_t>(band / 2)].laneCoefficients(band % 2);
  }
  /** The 20 ms, 1.5 ms and 50 ms followers' coefficients. */
  static std::array<double, 3> followers(const AurelleAnalyzer& a) {
    return {a.envelopeCoeffs_[0][0], a.envelopeCoeffs_[3][0], a.envelopeCoeffs_[3][1]};
  }
};

/** Read-only view of the engine's prepared designs, coefficients and settings. */
struct AurelleEngineTestAccess {
  static std::array<corvane::dsp::BiquadCoefficients, 4> sections(const AurelleEngine& e) {
    std::array<corvane::dsp::BiquadCoefficients, 4> c;
    for (std::size_t k = 0; k < c.size(); ++k) c[k] = e.state_[0].sections[k].c;
    return c;
  }
  static AurelleEngine::Targets smoothed(const AurelleEngine& e) { return e.smoothed_; }
  static double intensity(const AurelleEngine& e) { return e.intensity_; }
  /** The 5 ms, 2.5 ms, 80 ms and 12 ms smoothing coefficients. */
  static std::array<double, 4> coefficients(const AurelleEngine& e) {
    return {e.cSmooth_, e.cDeepen_, e.cRecover_, e.cBody_};
  }
};

namespace {

namespace dsp = corvane::dsp;
using EngineAccess = AurelleEngineTestAccess;
using AnalyzerAccess = AurelleAnalyzerTestAccess;

constexpr double kFloor = 1e-20;

/** The engine's per-sample loop as it ran before the block passes, the analyser's included, on the
    prepared state of the engine it shadows (built right after that engine's `prepare`). */
class PerSampleAurelle {
 public:
  explicit PerSampleAurelle(const AurelleEngine& engine) : engine_(engine) {
    const auto designs = EngineAccess::sections(engine);
    for (Channel& ch : state_) {
      ch.presence.c = designs[0];
      ch.smoothing.c = designs[1];
      ch.exciter.c = designs[2];
      ch.air.c = designs[3];
    }
    smoothed_ = EngineAccess::smoothed(engine);
    std::tie(cSmooth_, cDeepen_, cRecover_, cBody_) = std::tuple_cat(EngineAccess::coefficients(engine));
    const AurelleAnalyzer& a = engine.analyzer();
    for (int b = 0; b < AurelleAnalyzer::kBandCount; ++b) {
      bands_[static_cast<std::size_t>(b)].highPass.c = AnalyzerAccess::highPass(a, b);
      bands_[static_cast<std::size_t>(b)].lowPass.c = AnalyzerAccess::lowPass(a, b);
      bands_[static_cast<std::size_t>(b)].hasLowPass = a.bandEdges(b)[1] > 0.0;
    }
    transientHighPass_.c = AnalyzerAccess::highPass(a, AnalyzerAccess::kTransient);
    std::tie(c20_, c1_5_, c50_) = std::tuple_cat(AnalyzerAccess::followers(a));
  }

  void process(std::span<float> x) {
    float* p[] = {x.data()};
    process(p, 1, x.size());
  }
  void processLinked(std::span<float> l, std::span<float> r) {
    float* p[] = {l.data(), r.data()};
    process(p, 2, std::min(l.size(), r.size()));
  }

  double presenceCutDb = 0.0;
  AnalysisFrame frame{};

 private:
  struct Channel {
    dsp::Biquad presence, smoothing, exciter, air;
    double body = 0.0;
  };
  struct Band {
    dsp::Biquad highPass, lowPass;
    bool hasLowPass = false;
    double envelope = 0.0;
  };
  enum Target : std::size_t { kPresenceCut, kSmoothing, kExciter, kExciterDrive, kWarmth, kAirGlow, kOverall, kGain };

  static void follow(double& y, double v, double c) {
    y = c * y + (1.0 - c) * v;
    if (y < kFloor) y = 0.0;
  }
  static float share(double s, double c) {
    if (!(std::isfinite(s) && s > 0.0)) return 0.0f;
    return static_cast<float>(std::min(s / (c + s), 1.0));
  }
  static double softClip(double u) { return u / (1.0 + std::abs(u)); }

  void process(float** channels, std::size_t count, std::size_t sampleCount) {
    const double meanScale = 1.0 / static_cast<double>(count);
    const AurelleEngine::Targets targets = engine_.targets();
    intensity_ = EngineAccess::intensity(engine_);
    for (std::size_t n = 0; n < sampleCount; ++n) {
      for (std::size_t i = 0; i < smoothed_.size(); ++i) dsp::smoothTowards(smoothed_[i], targets[i], cSmooth_);
      double mono = 0.0;
      for (std::size_t c = 0; c < count; ++c) mono += dsp::finiteSample(channels[c][n]);
      analyse(static_cast<float>(mono * meanScale));
      const double target = -7.0 * smoothed_[kPresenceCut] * frame.harshness;
      dsp::smoothTowards(presenceCutDb, target, presenceCutDb > target ? cDeepen_ : cRecover_);
      if (std::abs(presenceCutDb) < 1e-6) presenceCutDb = 0.0;
      presenceFactor_ = presenceCutDb == 0.0 ? 1.0 : std::pow(10.0, presenceCutDb * intensity_ / 20.0);
      for (std::size_t c = 0; c < count; ++c) {
        const float y = static_cast<float>(processOne(dsp::finiteSample(channels[c][n]), c));
        channels[c][n] = std::isfinite(y) ? y : 0.0f;
      }
    }
  }

  double processOne(double x, std::size_t channel) {
    Channel& ch = state_[channel];
    const double intensity = intensity_;
    const double harshness = frame.harshness;
    const double brilliance = frame.brilliance;
    const double b = ch.presence.processFlushed(x, kFloor);
    const double x1 = x + b * (presenceFactor_ - 1.0);
    const double l = ch.smoothing.processFlushed(x1, kFloor);
    const double x2 =
        x1 + (l - x1) * std::clamp((0.08 + 0.24 * harshness) * smoothed_[kSmoothing] * intensity, 0.0, 0.18);
    const double u1 = softClip((1.6 + 2.2 * smoothed_[kExciterDrive]) * x2);
    const double u2 = softClip(0.55 * x2);
    const double e = ch.exciter.processFlushed(u1 - u2, kFloor);
    const double x3 = x2 + e * smoothed_[kExciter] * intensity * 0.45 * std::clamp(1.0 - 0.85 * brilliance, 0.0, 1.0);
    const double a = ch.air.processFlushed(x3, kFloor);
    const double airMix = smoothed_[kAirGlow] * intensity;
    const double x4 = x3 + (a - x3) * std::clamp(airMix, 0.0, 1.0);
    ch.body = cBody_ * ch.body + (1.0 - cBody_) * x4;
    if (std::abs(ch.body) < kFloor) ch.body = 0.0;
    const double z = (0.45 * smoothed_[kWarmth] * ch.body + x4) * 1.35;
    const double s = softClip(z) / 1.35;
    const double m = airMix >= 0.0 ? std::min(0.8, airMix) : 0.0;
    const double x5 = x4 + (s - x4) * m;
    const double out = x5 * smoothed_[kGain];
    return std::isfinite(out) ? out : 0.0;
  }

  void analyse(float input) {
    const double x = dsp::finiteSample(input);
    for (Band& band : bands_) {
      double y = band.highPass.processFlushed(x, kFloor);
      if (band.hasLowPass) y = band.lowPass.processFlushed(y, kFloor);
      follow(band.envelope, std::abs(y), c20_);
    }
    follow(fullEnvelope_, std::abs(x), c20_);
    const double e = fullEnvelope_ + 1e-9;
    const double h = std::abs(transientHighPass_.processFlushed(x, kFloor));
    follow(transientFast_, h, c1_5_);
    follow(transientSlow_, h, c50_);
    frame.presence = share(bands_[0].envelope / e, 0.55);
    frame.upperPresence = share(bands_[1].envelope / e, 0.45);
    frame.brilliance = share(bands_[2].envelope / e, 0.35);
    frame.sizzle = share(bands_[3].envelope / e, 0.35);
    frame.air = share(bands_[4].envelope / e, 0.3);
    const double t = std::max((transientFast_ - transientSlow_) / (1e-9 + transientSlow_), 0.0);
    frame.transient = (std::isfinite(t) && t > 0.0) ? static_cast<float>(t / (0.6 + t)) : 0.0f;
    const double q = share((bands_[1].envelope + bands_[3].envelope) * 0.5 / e, 0.45);
    frame.harshness =
        static_cast<float>(std::clamp(0.55 * frame.brilliance + 0.25 * frame.transient + 0.2 * q, 0.0, 1.0));
    frame.sibilantSustain = share(transientSlow_ / e, 0.5);
  }

  const AurelleEngine& engine_;
  std::array<Channel, 2> state_{};
  AurelleEngine::Targets smoothed_{};
  double intensity_ = 0.0, presenceFactor_ = 1.0;
  double cSmooth_ = 0.0, cDeepen_ = 0.0, cRecover_ = 0.0, cBody_ = 0.0;
  std::array<Band, AurelleAnalyzer::kBandCount> bands_{};
  dsp::Biquad transientHighPass_;
  double fullEnvelope_ = 0.0, transientFast_ = 0.0, transientSlow_ = 0.0;
  double c20_ = 0.0, c1_5_ = 0.0, c50_ = 0.0;
};

/** The engine behind the side-by-side runner's span calls. */
struct EngineSpans {
  AurelleEngine& engine;
  void process(std::span<float> x) {
    float* p[] = {x.data()};
    engine.process(p, 1, x.size());
  }
  void processLinked(std::span<float> l, std::span<float> r) {
    float* p[] = {l.data(), r.data()};
    engine.process(p, 2, std::min(l.size(), r.size()));
  }
};

void expectSameFrame(const AnalysisFrame& got, const AnalysisFrame& want, double rate, std::size_t block) {
  const std::array<std::pair<float, float>, 8> members{{{got.presence, want.presence},
                                                        {got.upperPresence, want.upperPresence},
                                                        {got.brilliance, want.brilliance},
                                                        {got.sizzle, want.sizzle},
                                                        {got.air, want.air},
                                                        {got.transient, want.transient},
                                                        {got.harshness, want.harshness},
                                                        {got.sibilantSustain, want.sibilantSustain}}};
  for (std::size_t k = 0; k < members.size(); ++k)
    ASSERT_NEAR(members[k].first, members[k].second, 1e-9) << "member " << k << " rate " << rate << " block " << block;
}

// Settings the run steps through: amounts high and low, every mode, output gain both ways, and
// out-of-range values the engine sanitises; the last takes the cut away, so that it recovers to 0.
const Parameters kSettings[] = {
    {0.35f, 0.25f, 0.2f, 0.15f, 0.1f, 0.2f, 1.0f, 0.0f, 1}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 12.0f, 2},
    {0.8f, 0.1f, 0.9f, 0.0f, 0.6f, 0.4f, 0.3f, 3.5f, 0},    {2.0f, -1.0f, 0.5f, 1.5f, 0.2f, 0.9f, 0.6f, 40.0f, 2},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -12.0f, 0},
};

TEST(AurelleEngineBlockPasses, StayWithin1e7OfThePerSampleLoopWithItsReadouts) {
  constexpr double kRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
  constexpr std::size_t kBlocks[] = {1, 17, 64, 512, 4096};
  for (const double rate : kRates) {
    // 0.6 s of voice, then silence long enough for the cut to recover to 0 and the states to flush.
    const auto frames = static_cast<std::size_t>(2.0 * rate);
    auto left = corvane::test::sibilantVoice(rate, frames, 1.2, 7);
    auto right = corvane::test::sibilantVoice(rate, frames, 0.7, 8);
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(0.6 * rate), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(0.6 * rate), right.end(), 0.0f);
    for (const std::size_t block : kBlocks) {
      for (const bool stereo : {false, true}) {
        AurelleEngine engine;
        engine.setParameters(kSettings[0]);
        engine.prepare(rate, block, stereo ? 2 : 1);
        PerSampleAurelle reference(engine);
        EngineSpans spans{engine};
        const std::size_t step = static_cast<std::size_t>(0.6 * rate) / std::size(kSettings);
        std::size_t next = 1;
        double deepest = 0.0;
        const double worst = corvane::test::largestDifferenceSideBySide(
            spans, reference, left, right, stereo, block,
            [&](std::size_t start) {
              // The settings move mid-run (within a block where blocks are long), so the glides run.
              if (next < std::size(kSettings) && start + block > next * step) engine.setParameters(kSettings[next++]);
            },
            [&](std::size_t index) {
              ASSERT_NEAR(engine.presenceCutDb(), reference.presenceCutDb, 1e-9)
                  << "rate " << rate << " block " << block << " index " << index;
              expectSameFrame(engine.analyzer().frame(), reference.frame, rate, block);
              deepest = std::min(deepest, engine.presenceCutDb());
            });
        EXPECT_LE(worst, 1e-7) << "rate " << rate << " block " << block << " stereo " << stereo;
        // The cut did move, and came back to exactly 0 in the silence.
        EXPECT_LT(deepest, -0.1) << "rate " << rate << " block " << block;
        EXPECT_EQ(engine.presenceCutDb(), 0.0) << "rate " << rate << " block " << block;
      }
    }
  }
}

// A long run in one call (chunked inside) gives every sample the harshness and brilliance that
// the frame holds after that sample when the same signal is analysed one sample at a time.
TEST(AurelleEngineBlockPasses, AnalyserRunsGiveTheFramesOfSingleSamples) {
  for (const double rate : {8000.0, 48000.0, 192000.0}) {
    const auto x = corvane::test::sibilantVoice(rate, 3000, 1.0, 3);
    AurelleAnalyzer whole, single;
    whole.prepare(rate);
    single.prepare(rate);
    std::vector<float> harshness(x.size()), brilliance(x.size());
    whole.process(x, harshness, brilliance);
    for (std::size_t i = 0; i < x.size(); ++i) {
      single.process(std::span<const float>(&x[i], 1));
      ASSERT_EQ(harshness[i], single.frame().harshness) << rate << " " << i;
      ASSERT_EQ(brilliance[i], single.frame().brilliance) << rate << " " << i;
    }
    expectSameFrame(whole.frame(), single.frame(), rate, x.size());
  }
}

}  // namespace
}  // namespace aurelle
