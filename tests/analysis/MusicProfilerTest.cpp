/*
 * Tests key and tempo detection on synthetic music whose answers are known: sine chords for the
 * key, clicks for the tempo. A profiler is prepared with a rate and a length, then fed blocks. A
 * live run ends by itself once that length is filled, while a capture runs until it is told to
 * finish. The results are then read from public members. Further tests cover silence, stereo,
 * input limits, repeated finishes, allocations and the diagnostic text on stderr.
 */
#include "analysis/MusicProfiler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::analysis::MusicMode;
using corvane::analysis::MusicProfiler;

// Equal temperament from A4, note 69, at 440 Hz. Twelve notes down halves the frequency, so note
// 57 is 220 Hz.
double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

/** Chords of sine tones (each note plus a root an octave down), `seconds` each, in turn. */
std::vector<float> chordProgression(const std::vector<std::vector<int>>& chords, double seconds, double rate) {
  std::vector<float> out;
  const auto perChord = static_cast<std::size_t>(seconds * rate);
  for (const auto& chord : chords) {
    std::vector<int> notes = chord;
    // Doubling the root gives its pitch class extra weight in the chord. A chord must hold at
    // least one note, as front() on an empty vector is undefined.
    notes.push_back(chord.front() - 12);
    for (std::size_t n = 0; n < perChord; ++n) {
      // Time restarts with each chord, so the sines start at phase 0 and the fades below are
      // measured from that chord's own edges.
      const double t = static_cast<double>(n) / rate;
      // Short fades keep the chord changes from clicking.
      const double fade = std::min({1.0, t / 0.01, (seconds - t) / 0.01});
      double v = 0.0;
      for (int note : notes) v += std::sin(2.0 * std::numbers::pi * midiToHz(note) * t);
      // Four notes at 0.1 each can sum to at most 0.4, well inside full scale.
      out.push_back(static_cast<float>(0.1 * fade * v));
    }
  }
  return out;
}

/** A click every beat: 5 ms of decaying 2 kHz tone over silence. */
std::vector<float> clickTrack(double bpm, double seconds, double rate) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
  // Kept fractional and rounded only where a click is placed, so rounding does not build up into
  // tempo drift. At 70 BPM and 48 kHz the period is about 41142.86 samples.
  const double period = 60.0 / bpm * rate;
  for (double start = 0.0; start < static_cast<double>(out.size()); start += period) {
    const auto first = static_cast<std::size_t>(std::llround(start));
    // The second condition cuts off a click that would run past the end of the buffer.
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.005 * rate) && first + i < out.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      out[first + i] = static_cast<float>(0.8 * std::exp(-t / 0.0015) * std::sin(2.0 * std::numbers::pi * 2000.0 * t));
    }
  }
  return out;
}

// A copy of the results, so that two runs, or one profiler before and after more input, can be
// compared.
struct Readout {
  int tonic;
  MusicMode mode;
  double bpm, keyConfidence, tempoConfidence;
  bool finished;
};

Readout readout(const MusicProfiler& p) {
  return {p.keyTonic, p.mode, p.bpm, p.keyConfidence, p.tempoConfidence, p.finished};
}

/** A live, self-ending run over 12 s, fed in blocks. */
Readout liveRun(const std::vector<float>& x, double rate, std::size_t block = 512) {
  MusicProfiler p;
  p.prepare(rate, 12.0);
  // The last block may be shorter than the others. The run finishes only if the signal covers the
  // 12 s given to prepare.
  for (std::size_t start = 0; start < x.size(); start += block)
    p.process(std::span<const float>(x.data() + start, std::min(block, x.size() - start)));
  return readout(p);
}

Readout captureRun(const std::vector<float>& x, double rate) {
  MusicProfiler p;
  p.prepare(rate, 12.0);
  // Must come before any samples: it switches off the automatic end, so even a signal longer than
  // 12 s leaves the profiler unfinished until the explicit finish below.
  p.beginFullSourceCapture();
  for (std::size_t start = 0; start < x.size(); start += 1024)
    p.process(std::span<const float>(x.data() + start, std::min<std::size_t>(1024, x.size() - start)));
  EXPECT_FALSE(p.finished) << "a capture never ends on its own";
  p.finishFullSourceCapture();
  return readout(p);
}

// C4 = MIDI 60. Triads in root position.
const std::vector<int> C{60, 64, 67}, F{65, 69, 72}, G{67, 71, 74}, Am{57, 60, 64}, Dm{62, 65, 69}, E{64, 68, 71};

TEST(MusicProfiler, FindsTheKeyOfTriadProgressions) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> chords;
    int tonic;
    MusicMode mode;
  };
  // The tonic is a pitch class counted from C = 0, so A is 9. C, F and G together hold all seven
  // notes of C major. The E major chord brings in G sharp, which C major lacks, and so helps tell
  // A minor from its relative major.
  const std::vector<Case> cases = {{"C F G C", {C, F, G, C, C, F, G, C}, 0, MusicMode::Major},
                                   {"Am Dm E Am", {Am, Dm, E, Am, Am, Dm, E, Am}, 9, MusicMode::Minor}};
  for (const auto& c : cases) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
      const auto x = chordProgression(c.chords, 1.6, rate);  // 12.8 s: the 12 s window fills
      // Both ways of running must find the same key, though they are fed in different block sizes.
      for (const auto& r : {liveRun(x, rate), captureRun(x, rate)}) {
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.tonic, c.tonic);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_GT(r.keyConfidence, 0.08);
        EXPECT_LE(r.keyConfidence, 1.0);
      }
    }
  }
}

TEST(MusicProfiler, FindsTheTempoOfClickTracks) {
  for (const double tempo : {70.0, 90.0, 120.0, 150.0}) {
    for (const double rate : {44100.0, 48000.0}) {
      SCOPED_TRACE(std::to_string(tempo) + " BPM at " + std::to_string(rate));
      const auto r = liveRun(clickTrack(tempo, 13.0, rate), rate);
      EXPECT_TRUE(r.finished);
      // Tight enough to reject half and double tempo. At 120 BPM the beat is 50 hops of 10 ms, and
      // the neighbouring whole lags, 49 and 51, would read about 122.4 and 117.6 BPM, so they fail
      // too.
      EXPECT_NEAR(r.bpm, tempo, 1.0);
      EXPECT_GE(r.tempoConfidence, 0.1);
    }
  }
}

// Over 4096 hops (41 s) the ring has wrapped and the correlation comes from the lag sums.
TEST(MusicProfiler, LongCaptureFindsTheTempoThroughTheLagSums) {
  for (const double tempo : {90.0, 120.0}) {
    const auto r = captureRun(clickTrack(tempo, 50.0, 48000.0), 48000.0);
    EXPECT_NEAR(r.bpm, tempo, 1.0) << tempo;
  }
}

TEST(MusicProfiler, SilenceAndShortCapturesLeaveResultsUnset) {
  const std::vector<float> silence(13 * 48000, 0.0f);
  const auto quiet = liveRun(silence, 48000.0);
  // Finished means that the run has ended, not that anything was found. Callers tell an empty
  // result by tonic -1, mode None and 0 BPM.
  EXPECT_TRUE(quiet.finished);
  EXPECT_EQ(quiet.tonic, -1);
  EXPECT_EQ(quiet.mode, MusicMode::None);
  EXPECT_EQ(quiet.bpm, 0.0);
  EXPECT_EQ(quiet.keyConfidence, 0.0);
  EXPECT_EQ(quiet.tempoConfidence, 0.0);

  // 1.5 s of clicks: 150 onset hops, under the 200 the tempo needs.
  const auto brief = captureRun(clickTrack(120.0, 1.5, 48000.0), 48000.0);
  EXPECT_TRUE(brief.finished);
  EXPECT_EQ(brief.bpm, 0.0);
}

TEST(MusicProfiler, StereoTakesTheLouderOfMidAndSide) {
  const double rate = 48000.0;
  struct Case {
    const char* name;
    std::vector<float> x;
    int tonic;
    double bpm;
  };
  // A tonic of -1 or a tempo of 0 here means that the row makes no claim about that result, and
  // the checks at the end of the loop skip it.
  const std::vector<Case> cases = {
      {"A minor chords", chordProgression({Am, Dm, E, Am, Am, Dm, E, Am}, 1.6, rate), 9, 0.0},
      {"90 BPM clicks", clickTrack(90.0, 12.8, rate), -1, 90.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> inverted(c.x.size());
    for (std::size_t n = 0; n < c.x.size(); ++n) inverted[n] = -c.x[n];
    MusicProfiler mono, side, partial;
    mono.prepare(rate, 12.0);
    side.prepare(rate, 12.0);
    partial.prepare(rate, 12.0);
    // The whole 12.8 s arrives in one call, so the 12 s window fills in the middle of a block.
    mono.process(c.x);
    side.process(c.x, inverted);  // L = -R: the mid is 0 and the side carries the music
    // An empty right channel leaves the left alone.
    partial.process(std::span<const float>(c.x), std::span<const float>());
    // Exact equality, not a tolerance: both stereo forms must lead to the very results of the mono
    // run.
    for (const MusicProfiler* p : {&side, &partial}) {
      EXPECT_TRUE(p->finished);
      EXPECT_EQ(p->keyTonic, mono.keyTonic);
      EXPECT_EQ(p->mode, mono.mode);
      EXPECT_EQ(p->bpm, mono.bpm);
      EXPECT_EQ(p->keyConfidence, mono.keyConfidence);
      EXPECT_EQ(p->tempoConfidence, mono.tempoConfidence);
    }
    if (c.tonic >= 0) {
      EXPECT_EQ(side.keyTonic, c.tonic);
    }
    if (c.bpm > 0.0) {
      EXPECT_NEAR(side.bpm, c.bpm, 1.0);
    }
  }
}

TEST(MusicProfiler, PrepareClampsRateAndLength) {
  struct Case {
    double rate, seconds, expectedRate, expectedSeconds;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rates are held to 8000 to 384000 and lengths to 2 to 30 s. NaN compares false with both bounds
  // and would pass through a plain clamp, so it has its own expected defaults, 48000 and 12.
  for (const Case c : {Case{nan, nan, 48000, 12}, {1e6, 100, 384000, 30}, {100, 0.5, 8000, 2}, {44100, 5, 44100, 5}}) {
    MusicProfiler p;
    p.prepare(c.rate, c.seconds);
    EXPECT_EQ(p.sampleRate(), c.expectedRate);
    EXPECT_EQ(p.analysisSeconds(), c.expectedSeconds);
  }
}

TEST(MusicProfiler, ProgressCountsEverySampleIncludingNonFinite) {
  MusicProfiler p;
  p.prepare(8000.0, 2.0);  // 16000 samples
  EXPECT_EQ(p.progress(), 0.0);
  std::vector<float> x(4000, std::numeric_limits<float>::quiet_NaN());
  p.process(x);
  // 4000 of 16000 samples. If NaN samples were skipped instead of counted, this would stay at 0
  // and the run would end late.
  EXPECT_DOUBLE_EQ(p.progress(), 0.25);
  std::vector<float> loud(12000, 1000.0f);  // clamped to 8, still counted
  p.process(loud);
  EXPECT_EQ(p.progress(), 1.0);
  EXPECT_TRUE(p.finished);
}

// Regression: the capture's finish did not mark the estimate made, so a second finish estimated
// again and samples fed after it could end a new estimate on their own.
TEST(MusicProfiler, FinishedCaptureStaysFinished) {
  const double rate = 48000.0;
  const auto clicks = clickTrack(120.0, 8.0, rate);
  MusicProfiler p;
  p.prepare(rate, 12.0);
  p.beginFullSourceCapture();
  p.process(clicks);
  p.finishFullSourceCapture();
  EXPECT_TRUE(p.finished);
  EXPECT_FALSE(p.isCapturing());
  const Readout first = readout(p);
  EXPECT_NEAR(first.bpm, 120.0, 1.0);
  p.process(clickTrack(70.0, 20.0, rate));  // would fill the 12 s window and re-estimate
  // A second finish must change nothing, even with 20 s of another tempo fed in between.
  p.finishFullSourceCapture();
  const Readout after = readout(p);
  EXPECT_EQ(after.bpm, first.bpm);
  EXPECT_EQ(after.tempoConfidence, first.tempoConfidence);
  // Progress stays at the 8 s captured. 384000 / 576000 and 8 / 12 are the same quotient and round
  // to the same double, so exact comparison works.
  EXPECT_EQ(p.progress(), 8.0 / 12.0);

  p.reset();
  EXPECT_FALSE(p.finished);
  EXPECT_EQ(p.bpm, 0.0);
  EXPECT_EQ(p.keyTonic, -1);
}

TEST(MusicProfiler, LiveRunAllocatesNothingIncludingTheClosingEstimate) {
  const double rate = 48000.0;
  auto x = chordProgression({C, F, G, C, C, F, G, C}, 1.6, rate);
  const auto clicks = clickTrack(120.0, 12.8, rate);
  // Key and tempo material in one signal, so that the closing estimate has both to work out. The
  // click track must be at least as long as the chords.
  for (std::size_t n = 0; n < x.size(); ++n) x[n] += clicks[n];
  MusicProfiler p;
  // Prepared before the trap exists, so whatever it allocates is not counted; the processing after
  // it must allocate nothing.
  p.prepare(rate, 12.0);
  {
    corvane::test::AllocationTrap trap;
    for (std::size_t start = 0; start < x.size(); start += 512)
      p.process(std::span<const float>(x.data() + start, std::min<std::size_t>(512, x.size() - start)));
    EXPECT_EQ(trap.count(), 0u);
  }
  EXPECT_TRUE(p.finished);
  EXPECT_EQ(p.keyTonic, 0);
  EXPECT_NEAR(p.bpm, 120.0, 1.0);
  corvane::test::AllocationTrap trap;
  // The finished profiler is used again without a new prepare; starting, feeding and finishing a
  // capture must not allocate either.
  p.beginFullSourceCapture();
  p.process(x, x);
  p.finishFullSourceCapture();
  EXPECT_EQ(trap.count(), 0u);
}

/** Runs a live analysis with the diagnostic switches as given at prepare, returning its stderr. */
std::string runWithSwitches(bool on, const std::vector<float>& x, Readout& result) {
  // Set before prepare, which is where they are read.
  if (on) {
    setenv("CV_KEY_DEBUG", "1", 1);
    setenv("CV_TEMPO_DEBUG", "", 1);  // set to anything, even empty
  }
  MusicProfiler p;
  p.prepare(48000.0, 12.0);
  // The switches are read at prepare: changing the environment afterwards changes nothing.
  unsetenv("CV_KEY_DEBUG");
  unsetenv("CV_TEMPO_DEBUG");
  testing::internal::CaptureStderr();
  std::size_t allocations = 0;
  {
    corvane::test::AllocationTrap trap;
    p.process(x);
    // Copied out before the trap goes, so that the check and the captured text are handled outside
    // its scope.
    allocations = trap.count();
  }
  EXPECT_EQ(allocations, 0u) << "the closing estimate allocates nothing, listings included";
  result = readout(p);
  return testing::internal::GetCapturedStderr();
}

TEST(MusicProfiler, DiagnosticListingsFollowTheirFormatsAndChangeNothing) {
  auto x = chordProgression({Am, Dm, E, Am, Am, Dm, E, Am}, 1.6, 48000.0);
  const auto clicks = clickTrack(90.0, 12.8, 48000.0);
  for (std::size_t n = 0; n < x.size(); ++n) x[n] += clicks[n];
  Readout quiet{}, loud{};
  // With the switches off, nothing at all may be written to stderr.
  EXPECT_EQ(runWithSwitches(false, x, quiet), "");
  const std::string listing = runWithSwitches(true, x, loud);
  EXPECT_EQ(loud.tonic, quiet.tonic);
  EXPECT_EQ(loud.mode, quiet.mode);
  EXPECT_EQ(loud.bpm, quiet.bpm);
  EXPECT_EQ(loud.keyConfidence, quiet.keyConfidence);
  EXPECT_EQ(loud.tempoConfidence, quiet.tempoConfidence);

  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Seven lines for the key and at least nine for the tempo. This is an ASSERT because the fixed
  // indexes below would otherwise read past the end.
  ASSERT_GE(lines.size(), 7u + 9u) << listing;
  const std::string num = R"(-?\d+\.\d{6})";
  EXPECT_EQ(lines[0], "  KEY top candidates:");
  for (std::size_t i = 1; i <= 6; ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(    [A-G]#? (major|minor) *correlation )" + num))) << lines[i];
  EXPECT_EQ(lines[1].substr(4, 9), "A minor  ") << "names padded to nine characters, the winner first";
  EXPECT_EQ(lines[7], "  TEMPO top candidates:");
  std::size_t i = 8;
  for (; i < lines.size() && lines[i].find("BPM  score") != std::string::npos; ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(    [ \d]{4}\d\.\d\d BPM  score )" + num))) << lines[i];
  EXPECT_EQ(i, 14u) << "six candidates";
  ASSERT_LT(i, lines.size());
  EXPECT_TRUE(std::regex_match(lines[i++], std::regex(R"(    winner lag \d+ \(\d+\.\d\d BPM\) score )" + num +
                                                      "  second " + num + R"( \(non-relative\))")))
      << lines[i - 1];
  ASSERT_LT(i, lines.size());
  // This line is optional, so the index moves on only when it is present. The lines after it are
  // then found at the right place either way.
  if (lines[i].rfind("    strongest", 0) == 0) {
    EXPECT_TRUE(
        std::regex_match(lines[i], std::regex(R"(    strongest metrical relative: lag \d+ \(\d+\.\d\d BPM\) score )" +
                                              num + R"( -> ambiguity -?\d+\.\d{4})")))
        << lines[i];
    ++i;
  }
  ASSERT_LT(i, lines.size());
  EXPECT_TRUE(std::regex_match(
      lines[i++],
      std::regex(R"(    alternate-position ratio at winner: -?\d+\.\d{4}  \(double lag \d+ -> ratio -?\d+\.\d{4}\))")))
      << lines[i - 1];
  // At 10 ms hops, 71 BPM is lag 85 and 74.5 BPM lag 81: both in the 30 to 110 range.
  ASSERT_EQ(lines.size(), i + 2);
  // A lag is 6000 / BPM, rounded: 6000 / 71 is about 84.5 and gives 85, and 6000 / 74.5 is about
  // 80.5 and gives 81.
  EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(    \[truth 71\.0 BPM -> lag 85\] score )" + num))) << lines[i];
  EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(R"(    \[truth 74\.5 BPM -> lag 81\] score )" + num)))
      << lines[i + 1];
}

}  // namespace
