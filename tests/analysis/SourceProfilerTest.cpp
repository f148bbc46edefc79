#include "analysis/SourceProfiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::analysis::SourceProfile;
using corvane::analysis::SourceProfiler;

std::vector<float> sawtooth(double frequency, double amplitude, double seconds, double rate) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double phase = std::fmod(frequency * static_cast<double>(n) / rate, 1.0);
    out[n] = static_cast<float>(amplitude * (2.0 * phase - 1.0));
  }
  return out;
}

/** A live voice learn (5 s profile) fed in 10 ms blocks, with a pitch estimate after each. */
SourceProfiler learn(const std::vector<float>& x, double rate, double pitchHz, double pitchConfidence) {
  SourceProfiler p;
  p.prepare(rate, 5.0);
  const auto block = static_cast<std::size_t>(0.01 * rate);
  for (std::size_t start = 0; start < x.size() && !p.isFinalized(); start += block) {
    p.process(std::span<const float>(x.data() + start, std::min(block, x.size() - start)));
    p.updatePitch(pitchHz, pitchConfidence);
  }
  return p;
}

TEST(SourceProfiler, ProfileNames) {
  const char* names[] = {"Unknown",         "Dark vocal",   "Balanced vocal", "Bright vocal",
                         "Bass / baritone", "Tenor / alto", "High register",  "Noisy vocal"};
  for (int i = 0; i < 8; ++i)
    EXPECT_STREQ(corvane::analysis::sourceProfileName(static_cast<SourceProfile>(i)), names[i]) << i;
  for (int i : {8, 9, 200, 255})
    EXPECT_STREQ(corvane::analysis::sourceProfileName(static_cast<SourceProfile>(i)), "Unknown") << i;
}

// A 0.5 sawtooth: RMS 0.5/sqrt(3), so average -6.0206 - 4.7712 = -10.7918 dBFS, peak -6.0206, crest
// 4.7712. No quiet frames: floor -120, q1 > 1 (s = 0), q2 = 0, clean-up 0 (and not 62: voiced).
// Target level -18 - 0.22 (4.7712 - 12) = -16.4097; opto (4.7712 - 7) x 3 + 22 = 15.31 -> 18.
// Voicing v = 1 x 0.9; confidence 0.3 x 0.9 + 0.15 + 0.55 x 1 = 0.97. Drive base d = 46.
TEST(SourceProfiler, ClassifiesSawtoothVoicesByPitch) {
  struct Case {
    double pitchHz;
    SourceProfile profile;
    double drive, highPass;
  };
  // 110 Hz: bass (d + 8 = 54), high-pass 55 (0.72 x 110 = 79.2 is not smaller).
  // 440 Hz: high register (d = 46), high-pass 100 (0.72 x 440 = 316.8 is not smaller).
  for (const Case c :
       {Case{110.0, SourceProfile::BassBaritone, 54.0, 55.0}, Case{440.0, SourceProfile::HighRegister, 46.0, 100.0}}) {
    SCOPED_TRACE(c.pitchHz);
    const double rate = 48000.0;
    const SourceProfiler p = learn(sawtooth(c.pitchHz, 0.5, 6.0, rate), rate, c.pitchHz, 0.9);
    ASSERT_TRUE(p.isFinalized()) << "5 s of loud frames end the learn";
    EXPECT_EQ(p.progress(), 1.0);
    const auto& r = p.result();
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.profile, c.profile);
    EXPECT_NEAR(r.averageLevelDb, -10.7918, 0.01);
    EXPECT_NEAR(r.peakDb, -6.0206, 0.001);
    EXPECT_NEAR(r.crestDb, 4.7712, 0.01);
    EXPECT_EQ(r.noiseFloorDb, -120.0);
    EXPECT_FALSE(r.clipping);
    EXPECT_NEAR(r.medianPitchHz, c.pitchHz, 1e-9);
    EXPECT_NEAR(r.confidence, 0.97, 1e-9);
    EXPECT_EQ(r.recommendedCleanup, 0.0);
    EXPECT_NEAR(r.recommendedTargetLevelDb, -16.4097, 0.003);
    EXPECT_EQ(r.recommendedStudioCharacter, 58.0);
    EXPECT_EQ(r.recommendedPreampDrive, c.drive);
    EXPECT_EQ(r.recommendedOptoAmount, 18.0);
    EXPECT_EQ(r.recommendedHighPassHz, c.highPass);
    double shares = 0.0;
    for (double s : r.bandShares) shares += s;
    EXPECT_NEAR(shares, 1.0, 1e-12);
  }
}

TEST(SourceProfiler, ClippingLowersTheDriveBy22) {
  const double rate = 48000.0;
  const SourceProfiler p = learn(sawtooth(110.0, 1.0, 6.0, rate), rate, 110.0, 0.9);
  EXPECT_TRUE(p.result().clipping);
  EXPECT_EQ(p.result().profile, SourceProfile::BassBaritone);
  EXPECT_EQ(p.result().recommendedPreampDrive, 54.0 - 22.0);
}

// Unvoiced white noise: no quiet frames, so clean-up is at most 18 unless the source is unvoiced
// with strong upper bands (about 94 % of white noise lies above 1400 Hz at 48 kHz): exactly 62,
// which makes it noisy (character 40, drive 46 - 0.3 x 62 = 27.4, high-pass 95).
TEST(SourceProfiler, UnvoicedBrightNoiseIsNoisy) {
  const double rate = 48000.0;
  SourceProfiler p;
  p.prepare(rate, 5.0);
  p.process(corvane::test::whiteNoise(static_cast<std::size_t>(6 * rate), 0.3, 4));
  ASSERT_TRUE(p.isFinalized());
  const auto& r = p.result();
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.medianPitchHz, 0.0);
  EXPECT_GT(r.bandShares[2] + r.bandShares[3], 0.35);
  EXPECT_EQ(r.recommendedCleanup, 62.0);
  EXPECT_EQ(r.profile, SourceProfile::NoisyVocal);
  EXPECT_EQ(r.recommendedStudioCharacter, 40.0);
  EXPECT_NEAR(r.recommendedPreampDrive, 27.4, 1e-12);
  EXPECT_EQ(r.recommendedHighPassHz, 95.0);
}

TEST(SourceProfiler, SilenceFinalisesInvalidAtTheStopCount) {
  const double rate = 8000.0;
  SourceProfiler p;
  p.prepare(rate, 5.0);
  ASSERT_EQ(p.stopCount(), 240000u);  // min(6 x 5, 30) s
  const std::vector<float> silence(239999, 0.0f);
  p.process(silence);
  EXPECT_FALSE(p.isFinalized());
  const float one = 0.0f;
  p.process(std::span<const float>(&one, 1));
  EXPECT_TRUE(p.isFinalized());
  const auto& r = p.result();
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.profile, SourceProfile::Unknown);
  EXPECT_EQ(r.confidence, 0.0);
  EXPECT_EQ(r.noiseFloorDb, -119.375) << "all quiet frames in the lowest bin, read at its centre";
  EXPECT_EQ(r.recommendedHighPassHz, 70.0);
  EXPECT_EQ(r.recommendedTargetLevelDb, -18.0);
  EXPECT_EQ(p.progress(), 0.0);
}

TEST(SourceProfiler, ShortCaptureIsInvalidAndPitchesBeforeLoudFramesAreIgnored) {
  const double rate = 48000.0;
  SourceProfiler p;
  p.prepare(rate, 5.0);
  p.beginFullSourceCapture();
  for (int i = 0; i < 20; ++i) p.updatePitch(110.0, 1.0);  // nothing loud yet: ignored
  p.process(sawtooth(110.0, 0.3, 1.0, rate));
  EXPECT_FALSE(p.isFinalized()) << "a capture runs until it is finished";
  p.finishFullSourceCapture();
  EXPECT_TRUE(p.isFinalized());
  EXPECT_FALSE(p.isCapturing());
  const auto& r = p.result();
  EXPECT_FALSE(r.valid) << "1 s of loud frames, 1.5 s needed";
  EXPECT_EQ(r.confidence, 0.0);
  EXPECT_EQ(r.medianPitchHz, 0.0);
  EXPECT_NEAR(r.averageLevelDb, 20.0 * std::log10(0.3) - 4.7712, 0.01) << "computed all the same";

  // With 2 s it is valid, and without pitches it cannot be bass or high register.
  p.beginFullSourceCapture();
  p.process(sawtooth(110.0, 0.3, 2.0, rate));
  p.finishFullSourceCapture();
  EXPECT_TRUE(p.result().valid);
  EXPECT_NE(p.result().profile, SourceProfile::BassBaritone);
  EXPECT_NE(p.result().profile, SourceProfile::HighRegister);
}

TEST(SourceProfiler, PrepareClampsAndStereoAveragesTheChannels) {
  SourceProfiler p;
  p.prepare(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(p.sampleRate(), 48000.0);
  EXPECT_EQ(p.profileSeconds(), 3.0);
  p.prepare(100.0, 100.0);
  EXPECT_EQ(p.sampleRate(), 1000.0);
  EXPECT_EQ(p.profileSeconds(), 30.0);

  // Left at 0.5, right silent: the frame power is half the left's, 3 dB under the mono reading.
  const double rate = 48000.0;
  const auto x = sawtooth(220.0, 0.5, 3.0, rate);
  const std::vector<float> zeros(x.size(), 0.0f);
  SourceProfiler mono, stereo;
  mono.prepare(rate, 2.0);
  stereo.prepare(rate, 2.0);
  mono.process(x);
  stereo.process(x, zeros);
  ASSERT_TRUE(mono.isFinalized() && stereo.isFinalized());
  EXPECT_NEAR(stereo.result().averageLevelDb, mono.result().averageLevelDb - 10.0 * std::log10(2.0), 1e-9);
  EXPECT_EQ(stereo.result().peakDb, mono.result().peakDb);
}

// Non-finite samples count as silence and loud ones are clamped to 8 (18.06 dBFS) before anything
// else sees them.
TEST(SourceProfiler, NonFiniteAndHugeSamplesAreSanitised) {
  auto x = sawtooth(220.0, 0.5, 3.0, 48000.0);
  for (std::size_t n = 0; n < x.size(); n += 97) x[n] = std::numeric_limits<float>::quiet_NaN();
  x[1000] = std::numeric_limits<float>::infinity();
  x[2000] = 100.0f;
  SourceProfiler p;
  p.prepare(48000.0, 2.0);
  p.process(x);
  ASSERT_TRUE(p.isFinalized());
  const auto& r = p.result();
  EXPECT_TRUE(r.valid);
  EXPECT_NEAR(r.peakDb, 20.0 * std::log10(8.0), 1e-9);
  EXPECT_TRUE(r.clipping);
  for (double v : {r.averageLevelDb, r.crestDb, r.confidence, r.recommendedCleanup, r.recommendedPreampDrive,
                   r.bandShares[0], r.bandShares[3]})
    EXPECT_TRUE(std::isfinite(v));
}

TEST(SourceProfiler, MeasuringAllocatesNothing) {
  const auto x = sawtooth(110.0, 0.5, 6.0, 48000.0);
  SourceProfiler p;
  p.prepare(48000.0, 5.0);
  corvane::test::AllocationTrap trap;
  p.process(x, x);
  p.updatePitch(110.0, 1.0);
  p.finishFullSourceCapture();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
