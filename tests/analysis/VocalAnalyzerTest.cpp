#include "analysis/VocalAnalyzer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/KeyEstimator.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

using corvane::analysis::KeyEstimate;
using corvane::analysis::KeyEstimator;
using corvane::analysis::PitchEstimate;
using corvane::analysis::TempoEstimate;
using corvane::analysis::TempoEstimator;
using corvane::analysis::VocalAnalyzer;
using corvane::analysis::YinPitchDetector;
using corvane::dsp::Scale;
using corvane::dsp::ScaleKind;

namespace {

constexpr double kRate = 24000.0;

/** Notes as sines (MIDI note, seconds), phase-continuous, repeated to fill `totalSeconds`. */
std::vector<float> melody(const std::vector<std::pair<double, double>>& notes, double totalSeconds,
                          double vibratoCents = 0.0) {
  std::vector<float> x;
  x.reserve(static_cast<std::size_t>(totalSeconds * kRate));
  double phase = 0.0;
  while (static_cast<double>(x.size()) < totalSeconds * kRate) {
    for (const auto& [midi, seconds] : notes) {
      const auto n = static_cast<std::size_t>(seconds * kRate);
      for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(x.size()) / kRate;
        const double cents = vibratoCents * std::sin(2.0 * std::numbers::pi * 5.5 * t);
        const double f = 440.0 * std::exp2((midi - 69.0) / 12.0 + cents / 1200.0);
        phase += 2.0 * std::numbers::pi * f / kRate;
        x.push_back(static_cast<float>(0.3 * std::sin(phase)));
      }
    }
  }
  x.resize(static_cast<std::size_t>(totalSeconds * kRate));
  return x;
}

std::unique_ptr<VocalAnalyzer> prepared(double rate = kRate) {
  auto a = std::make_unique<VocalAnalyzer>();
  a->prepare(rate, 1024, 128);
  return a;
}

void feedInBlocks(VocalAnalyzer& a, const std::vector<float>& x, std::size_t block = 128) {
  for (std::size_t i = 0; i < x.size(); i += block)
    a.process(std::span<const float>(x.data() + i, std::min(block, x.size() - i)));
}

/** A sung line (notes with vibrato and breath noise, short pauses) over a click on every beat at
    120 BPM, at any rate: it gives pitch, key and tempo readings. */
std::vector<float> songAt(double rate, double seconds) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  std::vector<float> x(n);
  const double notes[] = {57.0, 60.0, 64.0, 62.0, 60.0, 59.0, 57.0, 64.0};
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double midi =
        notes[static_cast<std::size_t>(t / 0.45) % 8] + 0.3 * std::sin(2.0 * std::numbers::pi * 5.5 * t);
    phase += 2.0 * std::numbers::pi * 440.0 * std::exp2((midi - 69.0) / 12.0) / rate;
    const bool pause = std::fmod(t, 1.8) > 1.65;
    const double sinceBeat = std::fmod(t, 0.5);
    const double click = sinceBeat < 0.01 ? 0.6 * noise(rng) * std::exp(-sinceBeat / 0.0025) : 0.0;
    x[i] = static_cast<float>((pause ? 0.0 : 0.3 * std::sin(phase) + 0.1 * std::sin(2.0 * phase)) + click +
                              0.003 * noise(rng));
  }
  return x;
}

/** The analyser's loop from when it was fed one sample per call, frozen as the reference for the
    block feed: the frame ring and hop count, one detector slice per sample, a frame dropped when
    the previous one is still busy, and the tempo sweep called each sample while it runs or once the
    interval has passed. It drives the same detector and key and tempo estimators as the analyser. */
struct PerSampleReference {
  struct Frame {
    std::uint64_t position;  // samples fed when the frame was published
    PitchEstimate pitch;
    KeyEstimate key;
  };
  struct Tempo {
    std::uint64_t position;
    TempoEstimate estimate;
  };

  explicit PerSampleReference(const VocalAnalyzer& a)
      : frameLength(a.frameLength()),
        hopLength(a.hopLength()),
        slice(a.sliceBudget()),
        interval(a.sweepInterval()),
        budget(a.sweepBudget()),
        dt(static_cast<double>(a.hopLength()) / a.sampleRate()),
        ring(a.frameLength(), 0.0f),
        frameCopy(a.frameLength(), 0.0f) {
    detector.prepare(a.sampleRate(), frameLength);
    tempo.prepare(a.sampleRate(), a.tempoEstimator().hop(), 60.0);
  }

  void push(float x) {
    const float v = std::isfinite(x) ? x : 0.0f;
    tempo.processSample(v);
    ring[write] = v;
    write = (write + 1) % frameLength;
    bool due = false;
    if (filled < frameLength) {
      if (++filled == frameLength) {
        due = true;
        hopCounter = 0;
      }
    } else if (++hopCounter >= hopLength) {
      due = true;
      hopCounter = 0;
    }
    ++position;
    if (busy && detector.processSlice(slice)) publish();
    if (due && !busy) {
      std::copy(ring.begin() + static_cast<std::ptrdiff_t>(write), ring.end(), frameCopy.begin());
      std::copy(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(write),
                frameCopy.end() - static_cast<std::ptrdiff_t>(write));
      detector.beginProcess(frameCopy, position - frameLength);  // where the frame starts in the stream
      busy = true;
      if (detector.processSlice(slice)) publish();
    }
    ++sinceSweep;
    if ((tempo.sweepActive() || sinceSweep >= interval) && tempo.advanceSweep(budget)) {
      tempos.push_back({position, tempo.result()});
      sinceSweep = 0;
    }
  }

  void publish() {
    busy = false;
    const PitchEstimate& p = detector.processResult();
    key.update(p.voiced ? p.midiNote : 0.0, p.voiced ? p.confidence : 0.0, dt);
    frames.push_back({position, p, key.estimate()});
  }

  /** The tempo readout after `samples` samples. */
  [[nodiscard]] TempoEstimate tempoAfter(std::uint64_t samples) const {
    TempoEstimate out{};
    for (const auto& t : tempos)
      if (t.position <= samples) out = t.estimate;
    return out;
  }

  std::uint64_t frameLength, hopLength, slice, interval, budget;
  double dt;
  std::vector<float> ring, frameCopy;
  YinPitchDetector detector;
  KeyEstimator key;
  TempoEstimator tempo;
  std::uint64_t write = 0, filled = 0, hopCounter = 0, sinceSweep = 0, position = 0;
  bool busy = false;
  std::vector<Frame> frames;
  std::vector<Tempo> tempos;
};

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool samePitch(const PitchEstimate& a, const PitchEstimate& b) {
  return sameBits(a.frequencyHz, b.frequencyHz) && sameBits(a.midiNote, b.midiNote) &&
         sameBits(a.confidence, b.confidence) && sameBits(a.levelDb, b.levelDb) &&
         sameBits(a.periodicity, b.periodicity) && a.voiced == b.voiced;
}

bool sameKey(const KeyEstimate& a, const KeyEstimate& b) {
  return a.tonic == b.tonic && a.minor == b.minor && sameBits(a.confidence, b.confidence) && a.valid == b.valid;
}

bool sameTempo(const TempoEstimate& a, const TempoEstimate& b) {
  return sameBits(a.bpm, b.bpm) && sameBits(a.confidence, b.confidence) && a.valid == b.valid;
}

}  // namespace

// Whole blocks of any size must leave every readout exactly where feeding one sample per call left
// it: each frame published after the same sample with the same bits, and each tempo reading
// appearing after the same sample.
TEST(VocalAnalyzerTest, BlocksOfAnySizeReadAsOneSampleAtATime) {
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    const auto x = songAt(rate, 9.0);
    auto first = prepared(rate);
    PerSampleReference reference(*first);
    for (const float v : x) reference.push(v);
    ASSERT_GT(reference.frames.size(), 100u) << rate;
    ASSERT_GE(reference.tempos.size(), 3u) << rate;
    ASSERT_TRUE(reference.tempos.back().estimate.valid) << rate;

    struct Expressive {
      double pitchRatio, velocity, vibratoDepth;
      std::int32_t voicing;
    };
    std::vector<Expressive> expressiveAtOneSample;
    for (const std::size_t block : {1, 17, 64, 512, 4096}) {
      auto a = prepared(rate);
      std::size_t frame = 0;
      std::vector<Expressive> expressive;
      for (std::size_t start = 0; start < x.size(); start += block) {
        const std::size_t end = std::min(x.size(), start + block);
        for (std::size_t at = start; at < end;) {
          const std::uint64_t before = a->analysedFrames();
          at += a->processUntilFrame(std::span<const float>(x.data() + at, end - at));
          if (a->analysedFrames() == before) continue;
          ASSERT_EQ(a->analysedFrames(), before + 1);
          ASSERT_LT(frame, reference.frames.size());
          const auto& expected = reference.frames[frame++];
          ASSERT_EQ(at, expected.position) << rate << " Hz, block " << block;
          ASSERT_TRUE(samePitch(a->pitch(), expected.pitch)) << rate << " Hz, block " << block << ", at " << at;
          ASSERT_TRUE(sameKey(a->key(), expected.key)) << rate << " Hz, block " << block << ", at " << at;
          ASSERT_TRUE(sameTempo(a->tempo(), reference.tempoAfter(at)))
              << rate << " Hz, block " << block << ", at " << at;
          expressive.push_back({a->correction().pitchRatio, a->velocity(), a->vibratoDepth(), a->voicingState()});
        }
        ASSERT_TRUE(sameTempo(a->tempo(), reference.tempoAfter(end)))
            << rate << " Hz, block " << block << ", at " << end;
      }
      EXPECT_EQ(frame, reference.frames.size());
      if (block == 1) {
        expressiveAtOneSample = expressive;
        continue;
      }
      ASSERT_EQ(expressive.size(), expressiveAtOneSample.size());
      for (std::size_t k = 0; k < expressive.size(); ++k) {
        ASSERT_TRUE(sameBits(expressive[k].pitchRatio, expressiveAtOneSample[k].pitchRatio)) << k;
        ASSERT_TRUE(sameBits(expressive[k].velocity, expressiveAtOneSample[k].velocity)) << k;
        ASSERT_TRUE(sameBits(expressive[k].vibratoDepth, expressiveAtOneSample[k].vibratoDepth)) << k;
        ASSERT_EQ(expressive[k].voicing, expressiveAtOneSample[k].voicing) << k;
      }

      // `process` over the same blocks ends in the same place.
      auto whole = prepared(rate);
      feedInBlocks(*whole, x, block);
      EXPECT_EQ(whole->analysedFrames(), a->analysedFrames());
      EXPECT_TRUE(samePitch(whole->pitch(), a->pitch()));
      EXPECT_TRUE(sameTempo(whole->tempo(), a->tempo()));
    }
  }
}

static_assert(!std::is_copy_constructible_v<VocalAnalyzer> && !std::is_move_constructible_v<VocalAnalyzer>,
              "the detector views the analyser's own frame copy");

TEST(VocalAnalyzerTest, PrepareDerivesItsBudgetsFromTheRate) {
  struct Case {
    double rate;
    std::uint64_t frame, hop;
    std::uint64_t expectedFrame, expectedHop, slice, tempoHop, sweepInterval, sweepBudget;
  };
  const Case cases[] = {
      // 12000 tempo frames a minute, 878 lags: ceil(12000 x 878 / (2 x 4800)) = 1098.
      {24000.0, 1024, 128, 1024, 128, 24, 120, 4800, 1098},
      // tempo hop 110: 12027 frames a minute, 878 lags, ceil(12027 x 878 / 8820) = 1198.
      {22050.0, 1024, 128, 1024, 128, 24, 110, 4410, 1198},
      // frame floored at 128, hop at 1: ceil(3 x 128 / 1) = 384.
      {24000.0, 64, 0, 128, 1, 384, 120, 4800, 1098},
      // a rate that is not a number counts as 48 kHz: tempo hop 240, 878 lags, 9600-sample interval.
      {std::numeric_limits<double>::quiet_NaN(), 2048, 256, 2048, 256, 24, 240, 9600, 549},
  };
  for (const auto& c : cases) {
    VocalAnalyzer a;
    a.prepare(c.rate, c.frame, c.hop);
    EXPECT_EQ(a.frameLength(), c.expectedFrame) << c.rate;
    EXPECT_EQ(a.hopLength(), c.expectedHop) << c.rate;
    EXPECT_EQ(a.sliceBudget(), c.slice) << c.rate;
    EXPECT_EQ(a.tempoEstimator().hop(), c.tempoHop) << c.rate;
    EXPECT_EQ(a.sweepInterval(), c.sweepInterval) << c.rate;
    EXPECT_EQ(a.sweepBudget(), c.sweepBudget) << c.rate;
  }
}

TEST(VocalAnalyzerTest, OneSampleAtATimeSkipsNoFrame) {
  auto a = prepared();
  const auto x = corvane::test::sine(220.0, kRate, 1024 + 128 * 40, 0.3);
  for (std::size_t n = 1; n <= x.size(); ++n) {
    a->process(std::span<const float>(&x[n - 1], 1));
    if (n < 1024) {
      ASSERT_EQ(a->analysedFrames(), 0u) << n;
      continue;
    }
    // Frames start at sample 1024 and every 128 after; each is published before the next is due.
    const std::uint64_t started = 1 + (n - 1024) / 128;
    ASSERT_TRUE(a->analysedFrames() == started || a->analysedFrames() + 1 == started) << n;
    if ((n - 1024) % 128 == 127) {
      ASSERT_EQ(a->analysedFrames(), started) << n;
    }
  }
  EXPECT_TRUE(a->pitch().voiced);
  EXPECT_NEAR(a->pitch().frequencyHz, 220.0, 0.05);
  EXPECT_EQ(a->voicingState(), 1);
  EXPECT_NEAR(a->velocity(), 0.0, 1.0);
}

TEST(VocalAnalyzerTest, ArpeggiosAndScalesGiveTheirKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> notes;
    int tonic;
    bool minor;
  };
  const std::vector<Case> cases = {
      {"A minor arpeggio A C E A", {{57, 0.3}, {60, 0.3}, {64, 0.3}, {69, 0.3}}, 9, true},
      {"C major arpeggio C E G C", {{60, 0.3}, {64, 0.3}, {67, 0.3}, {72, 0.3}}, 0, false},
      {"C major scale",
       {{60, .25}, {62, .25}, {64, .25}, {65, .25}, {67, .25}, {69, .25}, {71, .25}, {72, .25}},
       0,
       false},
  };
  for (const auto& c : cases) {
    auto a = prepared();
    feedInBlocks(*a, melody(c.notes, 8.0));
    EXPECT_TRUE(a->key().valid) << c.what;
    EXPECT_EQ(a->key().tonic, c.tonic) << c.what;
    EXPECT_EQ(a->key().minor, c.minor) << c.what;
    EXPECT_GT(a->key().confidence, 0.05) << c.what;
  }
  auto sustained = prepared();
  feedInBlocks(*sustained, melody({{57, 1.0}}, 6.0));
  EXPECT_TRUE(sustained->pitch().voiced);
  EXPECT_FALSE(sustained->key().valid);  // major and minor on A fit one note almost equally
}

TEST(VocalAnalyzerTest, AutoKeyInstallsTheDetectedScale) {
  const auto aMinor = melody({{57, 0.3}, {60, 0.3}, {64, 0.3}, {69, 0.3}}, 6.0);
  struct Case {
    ScaleKind autoKind;
    ScaleKind expected;
  };
  const Case cases[] = {{ScaleKind::Major, ScaleKind::NaturalMinor},
                        {ScaleKind::NaturalMinor, ScaleKind::NaturalMinor},
                        {ScaleKind::HarmonicMinor, ScaleKind::HarmonicMinor},
                        {ScaleKind::MinorPentatonic, ScaleKind::MinorPentatonic}};
  for (const auto& c : cases) {
    auto a = prepared();
    a->setAutoKey(true, c.autoKind);
    feedInBlocks(*a, aMinor);
    EXPECT_EQ(a->planner().scale().root(), 9);
    EXPECT_EQ(a->planner().scale().kind(), c.expected) << static_cast<int>(c.autoKind);
  }

  // A fixed scale holds until auto key is turned on again.
  auto a = prepared();
  a->setScale(Scale(2, ScaleKind::Major));
  EXPECT_FALSE(a->autoKey());
  feedInBlocks(*a, aMinor);
  EXPECT_EQ(a->planner().scale().root(), 2);
  EXPECT_EQ(a->planner().scale().kind(), ScaleKind::Major);
  a->setAutoKey(true, ScaleKind::Major);
  feedInBlocks(*a, std::vector<float>(aMinor.begin(), aMinor.begin() + 2048));
  EXPECT_EQ(a->planner().scale().root(), 9);
  EXPECT_EQ(a->planner().scale().kind(), ScaleKind::NaturalMinor);
}

TEST(VocalAnalyzerTest, CorrectionFollowsTheDetectedKey) {
  // A held A4 sung 30 cents flat inside an A minor line: the planner pulls it up to A.
  auto a = prepared();
  feedInBlocks(*a, melody({{57, 0.3}, {60, 0.3}, {64, 0.3}, {69, 0.3}}, 4.0));
  feedInBlocks(*a, melody({{68.7, 1.0}}, 1.0));
  EXPECT_EQ(a->correction().targetNote, 69.0);
  EXPECT_NEAR(a->correction().correctionCents, 20.0, 0.5);  // soft mode's 20-cent limit
  EXPECT_TRUE(a->correction().active);
}

TEST(VocalAnalyzerTest, VibratoDepthAndGaps) {
  auto a = prepared();
  feedInBlocks(*a, melody({{64, 1.0}}, 3.0, 50.0));
  const double depth = a->vibratoDepth();
  EXPECT_GT(depth, 15.0);  // a ±50-cent vibrato, partly followed by the 110 ms average
  EXPECT_LT(depth, 50.0);

  auto steady = prepared();
  feedInBlocks(*steady, melody({{64, 1.0}}, 3.0));
  EXPECT_LT(steady->vibratoDepth(), 1.0);

  // Silence: the depth fades by 5 % a frame, and is gone once 0.12 s have passed.
  feedInBlocks(*a, std::vector<float>(2048, 0.0f));
  EXPECT_FALSE(a->pitch().voiced);
  EXPECT_EQ(a->voicingState(), 0);
  EXPECT_EQ(a->velocity(), 0.0);
  feedInBlocks(*a, std::vector<float>(static_cast<std::size_t>(0.2 * kRate), 0.0f));
  EXPECT_EQ(a->vibratoDepth(), 0.0);
}

TEST(VocalAnalyzerTest, TempoOfAClickTrackWithAndWithoutThePitch) {
  std::vector<float> x(static_cast<std::size_t>(12.0 * kRate), 0.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (std::size_t beat = 0; beat * 12000 < x.size(); ++beat)  // 120 BPM: a beat every 0.5 s
    for (std::size_t i = 0; i < 240 && beat * 12000 + i < x.size(); ++i)
      x[beat * 12000 + i] = static_cast<float>(0.8 * noise(rng) * std::exp(-static_cast<double>(i) / 60.0));
  // The chain feeds one sample at a time; other callers feed blocks. Following the tempo alone must
  // give the same estimate at every moment, since a render that skips the pitch relies on it.
  for (const std::size_t block : {std::size_t{1}, std::size_t{256}}) {
    auto full = prepared();
    auto tempoOnly = prepared();
    std::size_t differingBlocks = 0;
    for (std::size_t i = 0; i < x.size(); i += block) {
      const std::span<const float> part(x.data() + i, std::min(block, x.size() - i));
      full->process(part);
      tempoOnly->followTempo(part);
      const auto& a = full->tempo();
      const auto& b = tempoOnly->tempo();
      if (a.valid != b.valid || a.bpm != b.bpm || a.confidence != b.confidence) ++differingBlocks;
    }
    EXPECT_EQ(differingBlocks, 0u) << block;
    EXPECT_TRUE(full->tempo().valid) << block;
    EXPECT_EQ(full->tempo().bpm, 120.0) << block;
    EXPECT_GT(full->analysedFrames(), 0u) << block;
    EXPECT_EQ(tempoOnly->analysedFrames(), 0u) << block;
    EXPECT_EQ(tempoOnly->pitch().frequencyHz, 0.0) << block;
  }
}

TEST(VocalAnalyzerTest, UnpreparedAndNonFiniteInputAreHarmless) {
  VocalAnalyzer unprepared;
  const auto x = corvane::test::sine(220.0, kRate, 4096);
  unprepared.process(x);
  EXPECT_EQ(unprepared.analysedFrames(), 0u);
  EXPECT_FALSE(unprepared.pitch().voiced);

  auto a = prepared();
  auto dirty = corvane::test::sine(220.0, kRate, 24000, 0.3);
  for (std::size_t i = 0; i < dirty.size(); i += 301) dirty[i] = std::numeric_limits<float>::quiet_NaN();
  feedInBlocks(*a, dirty);
  EXPECT_TRUE(a->pitch().voiced);
  // Each NaN became a 0: a small glitch in the waveform, a few cents at most.
  EXPECT_LT(std::abs(1200.0 * std::log2(a->pitch().frequencyHz / 220.0)), 10.0);

  a->reset();
  EXPECT_EQ(a->analysedFrames(), 0u);
  EXPECT_EQ(a->pitch().levelDb, -120.0);
  EXPECT_EQ(a->correction().pitchRatio, 1.0);
}

TEST(VocalAnalyzerTest, ProcessAllocatesNothing) {
  auto a = prepared();
  const auto x = melody({{57, 0.3}, {60, 0.3}, {64, 0.3}, {69, 0.3}}, 6.0);
  corvane::test::AllocationTrap trap;
  std::size_t i = 0;
  for (std::size_t block : {1, 7, 128, 512, 2048}) {
    for (int repeat = 0; repeat < 40 && i < x.size(); ++repeat) {
      const std::size_t n = std::min(block, x.size() - i);
      const std::span<const float> part(x.data() + i, n);
      if (repeat % 2 == 0)
        a->process(part);
      else
        for (std::size_t fed = 0; fed < n;) fed += a->processUntilFrame(part.subspan(fed));
      i += n;
    }
  }
  feedInBlocks(*a, x);  // long enough for tempo sweeps to run
  a->reset();
  EXPECT_EQ(trap.count(), 0u);
}

TEST(KeyEstimatorTest, HistogramSharesPitchesBetweenNeighbours) {
  // 69.5 is half A, half A#: two keys fit equally, so compare against exact pitch classes instead.
  KeyEstimator half;
  KeyEstimator exact;
  for (int i = 0; i < 20; ++i) {
    half.update(69.5, 1.0, 0.0);
    exact.update(69.0, 0.5, 0.0);
    exact.update(70.0, 0.5, 0.0);
  }
  EXPECT_EQ(half.estimate().tonic, exact.estimate().tonic);
  EXPECT_EQ(half.estimate().minor, exact.estimate().minor);
  EXPECT_NEAR(half.estimate().confidence, exact.estimate().confidence, 1e-9);
  EXPECT_DOUBLE_EQ(half.totalWeight(), 20.0);
}

TEST(KeyEstimatorTest, WeightDecaysAndOddPitchesAreSafe) {
  KeyEstimator k;
  for (int i = 0; i < 7; ++i) k.update(60.0, 1.0, 0.0);
  EXPECT_FALSE(k.estimate().valid);  // 7 < 8
  k.update(60.0, 1.0, 12.0);         // ages 7 by e^-1 first
  EXPECT_NEAR(k.totalWeight(), 7.0 * std::exp(-1.0) + 1.0, 1e-12);
  const double before = k.totalWeight();
  // Rejected: no confidence, NaN, a pitch beyond ±1e6; just under 12 rounds up to the next octave's C.
  k.update(60.0, 0.0, 0.0);
  k.update(std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0);
  k.update(60.0, std::numeric_limits<double>::quiet_NaN(), 0.0);
  k.update(3e300, 1.0, 0.0);
  k.update(-2e6, 1.0, 0.0);
  EXPECT_EQ(k.totalWeight(), before);
  k.update(-1e-17, 1.0, std::numeric_limits<double>::quiet_NaN());  // p rounds to 12.0: wraps to C
  EXPECT_EQ(k.totalWeight(), before + 1.0);
  k.reset();
  EXPECT_EQ(k.totalWeight(), 0.0);
  EXPECT_FALSE(k.estimate().valid);
}

// Expected figures from an independent evaluation of the definition (a short script computing the
// Pearson correlations with the published profiles over all 24 keys).
TEST(KeyEstimatorTest, MatchesReferenceCorrelations) {
  struct Case {
    const char* what;
    std::vector<int> pitchClasses;  // each added with confidence 1, repeated to pass the weight of 8
    int tonic;
    bool minor;
    double confidence;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"A C E", {9, 0, 4}, 9, true, 0.8225116123766343, true},
      {"C E G", {0, 4, 7}, 0, false, 0.21009884876983742, true},
      {"C major scale, C twice", {0, 0, 2, 4, 5, 7, 9, 11}, 0, false, 0.41442236622669915, true},
      {"A alone", {9}, 9, false, 0.0008043425094598053, false},
  };
  for (const auto& c : cases) {
    KeyEstimator k;
    while (k.totalWeight() < 8.0)
      for (const int pc : c.pitchClasses) k.update(60.0 + pc, 1.0, 0.0);
    const auto e = k.estimate();
    EXPECT_EQ(e.tonic, c.tonic) << c.what;
    EXPECT_EQ(e.minor, c.minor) << c.what;
    EXPECT_NEAR(e.confidence, c.confidence, 1e-9) << c.what;
    EXPECT_EQ(e.valid, c.valid) << c.what;
  }
}
