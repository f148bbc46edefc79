/*
 * Walks a capture by hand from its start to the applied profile: beginPerformanceCapture raises
 * the requests, runLive supplies the audio blocks that serve them, finishPerformanceCapture asks
 * for the end, and runCaptureFinish turns what was measured into parameter values. For a vocal
 * capture analyseFinishedTake comes before runCaptureFinish, because it builds the gain plan from
 * the recorded take. Other tests skip the audio and hand made-up measurements or flags straight to
 * the functions that apply them. The tests call each step themselves, so they can place a second
 * press, a profile change or a held lock between two steps.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include "tests/processor/ChainFeedsTestAccess.h"
#include "tests/support/TestSignals.h"

namespace {

using Access = ChainFeedsTestAccess;
using Processor = CorvaneMelodrixAudioProcessor;
using Mode = Processor::CaptureProfileMode;
using corvane::test::parameter;
using corvane::test::setParameter;

class CaptureProfilesTest : public ::testing::Test {
 protected:
  // Being a fixture member, it is built before the test body and destroyed after it, so JUCE's
  // message manager outlives every processor a test creates.
  juce::ScopedJuceInitialiser_GUI juce;
};

/** Runs `seconds` of the signal through the feeds as live blocks with a running position. */
void runLive(Processor& p, const std::vector<float>& signal, double seconds, int blockSize = 512) {
  juce::AudioBuffer<float> block(1, blockSize);
  // The cast drops a partial block: at 48 kHz with blocks of 512, 6 s gives 562 blocks, 1 s gives
  // 93, and 4 s gives exactly 375.
  const auto blocks = static_cast<int>(seconds * p.currentSampleRate / blockSize);
  for (int b = 0; b < blocks; ++b) {
    // The signal loops when it is shorter than the run. An empty one means silence and must be
    // tested for first, since the modulo would divide by zero.
    for (int i = 0; i < blockSize; ++i)
      block.setSample(0, i,
                      signal.empty() ? 0.0f : signal[static_cast<std::size_t>(b * blockSize + i) % signal.size()]);
    // The position starts at 0 on each call and grows by one block size, so the feeds see a
    // continuous stream without jumps.
    auto context = Access::context(block, static_cast<std::int64_t>(b) * blockSize);
    Access::runFeeds(p, context);
  }
}

TEST_F(CaptureProfilesTest, PressingTwiceBeforeAnyBlockEndsIdleWithNothingApplied) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 1);
  setParameter(p, "capture_source", 5.0f);
  setParameter(p, "cleanup", 37.0f);
  p.stageResetRequest.store(false);  // a profile change may ask for one; only the capture counts here
  // No block runs between the two presses, so the begin request is still waiting when the finish
  // arrives. The finish has to withdraw it and return to state 0; a finish request left behind
  // would apply a profile that nothing was measured for.
  p.beginPerformanceCapture();
  EXPECT_EQ(p.captureState.load(), 1);
  p.finishPerformanceCapture();
  EXPECT_EQ(p.captureState.load(), 0);
  EXPECT_FALSE(p.captureBeginRequest.load());
  EXPECT_FALSE(p.captureArmed.load());
  EXPECT_FALSE(p.captureFinishRequest.load());
  // With no finish requested this must change nothing, which is why clean-up was moved to 37
  // beforehand: an applied profile would show there.
  p.runCaptureFinish();
  EXPECT_EQ(p.captureState.load(), 0);
  EXPECT_EQ(parameter(p, "cleanup"), 37.0f);
  EXPECT_FALSE(p.stageResetRequest.load());
  EXPECT_EQ(p.musicLearnState.load(), 0);
}

/** Hi-hat-like bursts: 30 ms of high noise every quarter second. */
std::vector<float> hiHatBursts(double rate) {
  // One second of noise, which runLive repeats. At 48 kHz each quarter second is 12000 samples, of
  // which 0 to 1440 keep their noise and the rest are zeroed.
  auto noise = corvane::test::whiteNoise(static_cast<std::size_t>(rate), 0.4, 11);
  for (std::size_t n = 0; n < noise.size(); ++n)
    if (n % static_cast<std::size_t>(rate / 4) > static_cast<std::size_t>(0.03 * rate)) noise[n] = 0.0f;
  return noise;
}

TEST_F(CaptureProfilesTest, HiHatCaptureAppliesItsFixedCleanUpAndHighPassAndFlagsNeutralValues) {
  // Silence and real bursts must end with the same clean-up and high-pass, as these are fixed for
  // a hi-hat; the two rows differ in whether anything was measured.
  const struct {
    const char* name;
    std::vector<float> signal;
  } cases[] = {{"silence", {}}, {"bursts", hiHatBursts(48000.0)}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Processor p;
    Access::prepare(p, 48000.0, 512, 1);
    setParameter(p, "capture_source", 5.0f);
    // Starting values of 60 and 90 lie away from the expected 0 and 160, so the checks below
    // cannot pass on parameters that were left alone.
    setParameter(p, "cleanup", 60.0f);
    setParameter(p, "high_pass", 90.0f);
    // Cleared after the parameters are set, so that the reset request checked at the end must come
    // from the capture itself.
    p.stageResetRequest.store(false);
    p.beginPerformanceCapture();
    EXPECT_FALSE(p.vocalTakeRecording.load());  // only a vocal capture records a take
    runLive(p, row.signal, 6.0);
    p.finishPerformanceCapture();
    EXPECT_TRUE(p.captureFinishRequest.load());
    // The finish press above leaves a request; the parameters are written in this step, which is
    // why the state is read after it.
    p.runCaptureFinish();

    EXPECT_EQ(p.captureState.load(), 2);
    EXPECT_EQ(parameter(p, "cleanup"), 0.0f);
    EXPECT_EQ(parameter(p, "high_pass"), 160.0f);
    EXPECT_EQ(parameter(p, "capture_source"), 5.0f);
    EXPECT_EQ(parameter(p, "capture_mode"), 0.0f);
    EXPECT_EQ(parameter(p, "premix_energy"), 0.0f);
    EXPECT_EQ(parameter(p, "noise_floor"), -55.0f);  // clean-up 0 never keeps a measured floor
    EXPECT_TRUE(p.stageResetRequest.load());
    EXPECT_FALSE(p.captureLinkGuard);
    if (row.signal.empty()) {
      // Nothing measured: neutral vocal values scaled for a hi-hat, confidence 0, and a flag the
      // status line can show.
      EXPECT_TRUE(p.captureAppliedNeutralProfile.load());
      EXPECT_EQ(p.sourceLearnResult.confidence.load(), 0.0f);
      EXPECT_EQ(p.sourceLearnResult.profileIndex.load(), 2);
      // The hi-hat row of the next test gives factors of 10/50 for character, 7.5/30 for drive and
      // 12/60 for opto. With them 6.4, 3.0 and 4.8 work back to vocal values of 32, 12 and 24.
      EXPECT_NEAR(parameter(p, "studio_character"), 6.4f, 1e-4);
      EXPECT_NEAR(parameter(p, "preamp_drive"), 3.0f, 1e-4);
      EXPECT_NEAR(parameter(p, "opto_amount"), 4.8f, 1e-4);
      EXPECT_NEAR(parameter(p, "target_level"), -18.0f, 1e-4);
      // State 4 is also where an armed learn lands when it gives up for lack of signal.
      EXPECT_EQ(p.musicLearnState.load(), 4);
    }
  }
}

// Clean-up, character, drive and opto are the measured value times a factor for the profile: bass
// takes 0.25 x 40 = 10, 0.55 x 50 = 27.5, 0.7 x 30 = 21 and 0.7 x 60 = 42. The target level passes
// through unscaled for every profile. The measured 130 Hz high-pass and -45 dB floor come through
// unchanged for vocal and full mix, while the other rows expect the profile's own high-pass and a
// floor of -55.
TEST_F(CaptureProfilesTest, SourceValuesAreScaledForEachCaptureProfile) {
  corvane::analysis::SourceProfileResult measured;
  measured.valid = true;
  measured.confidence = 0.8;
  measured.profile = corvane::analysis::SourceProfile::BrightVocal;
  measured.noiseFloorDb = -45.0;
  measured.recommendedCleanup = 40.0;
  measured.recommendedTargetLevelDb = -17.0;
  measured.recommendedStudioCharacter = 50.0;
  measured.recommendedPreampDrive = 30.0;
  measured.recommendedOptoAmount = 60.0;
  measured.recommendedHighPassHz = 130.0;
  // Worked by hand from the profile table: clean-up, character, drive, opto, high-pass, noise floor.
  const struct {
    Mode mode;
    float cleanup, character, drive, opto, highPass, noiseFloor;
  } cases[] = {
      {Mode::vocal, 40.0f, 50.0f, 30.0f, 60.0f, 130.0f, -45.0f},
      {Mode::fullMix, 40.0f, 50.0f, 30.0f, 60.0f, 130.0f, -45.0f},
      {Mode::bass, 10.0f, 27.5f, 21.0f, 42.0f, 35.0f, -55.0f},
      {Mode::kick, 0.0f, 22.5f, 19.5f, 27.0f, 35.0f, -55.0f},
      {Mode::snare, 14.0f, 30.0f, 18.0f, 27.0f, 100.0f, -55.0f},
      {Mode::hiHat, 0.0f, 10.0f, 7.5f, 12.0f, 160.0f, -55.0f},
      {Mode::percussion, 12.0f, 25.0f, 16.5f, 24.0f, 120.0f, -55.0f},
      {Mode::instrument, 20.0f, 32.5f, 18.0f, 33.0f, 120.0f, -55.0f},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    Processor p;
    // Set by hand to show that applying a source profile switches an active mastering profile off.
    p.masteringProfileActive.store(true);
    p.applyCapturedSourceProfileForMode(measured, row.mode);
    EXPECT_NEAR(parameter(p, "cleanup"), row.cleanup, 1e-3);
    EXPECT_NEAR(parameter(p, "studio_character"), row.character, 1e-3);
    EXPECT_NEAR(parameter(p, "preamp_drive"), row.drive, 1e-3);
    EXPECT_NEAR(parameter(p, "opto_amount"), row.opto, 1e-3);
    EXPECT_NEAR(parameter(p, "high_pass"), row.highPass, 1e-3);
    EXPECT_NEAR(parameter(p, "noise_floor"), row.noiseFloor, 1e-3);
    EXPECT_NEAR(parameter(p, "target_level"), -17.0f, 1e-3);
    EXPECT_EQ(parameter(p, "capture_source"), static_cast<float>(row.mode));
    EXPECT_EQ(parameter(p, "capture_mode"), row.mode == Mode::fullMix ? 1.0f : 0.0f);
    EXPECT_NEAR(p.sourceLearnResult.studioCharacter.load(), row.character, 1e-4);
    // The index tells which voice profile was measured, so it stays 3 in every row whatever the
    // capture mode.
    EXPECT_EQ(p.sourceLearnResult.profileIndex.load(), 3);
    EXPECT_FALSE(p.masteringProfileActive.load());
  }

  Processor untouched;
  // An invalid result must be ignored as a whole; its 40 for clean-up would otherwise replace the
  // 20 that a new processor holds.
  measured.valid = false;
  untouched.applyCapturedSourceProfileForMode(measured, Mode::vocal);
  EXPECT_EQ(parameter(untouched, "cleanup"), 20.0f);
}

// The plan's ceiling is first held to -3.0 to -0.1, then the lower of it and the current setting
// wins. A plan of -0.05 becomes -0.1 and leaves a current -1.0 alone; -5.0 becomes -3.0 and
// replaces -1.0.
TEST_F(CaptureProfilesTest, CapturedPlanOnlyEverLowersTheOutputCeiling) {
  const struct {
    double planCeiling;
    float current, expected;
  } cases[] = {{-0.05, -1.0f, -1.0f}, {-0.05, -0.1f, -0.1f}, {-2.0, -1.0f, -2.0f}, {-5.0, -1.0f, -3.0f}};
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::Message() << row.planCeiling << " over " << row.current);
    Processor p;
    setParameter(p, "output_ceiling", row.current);
    corvane::analysis::MasteringPlan plan;
    plan.valid = true;
    plan.confidence = 0.7;
    plan.ceilingDbtp = row.planCeiling;
    plan.gainDb = 1.0;
    plan.foundationEnergyDb = 2.0;
    plan.predictedPeakControlDb = 1.5;
    plan.outputReleaseMs = 200.0;
    plan.widthPercent = 108.0;
    p.applyCapturedMasteringProfile(plan, true);
    EXPECT_NEAR(parameter(p, "output_ceiling"), row.expected, 1e-4);
    EXPECT_EQ(parameter(p, "output_protect"), 1.0f);
    EXPECT_NEAR(parameter(p, "spatial_width"), 108.0f, 1e-4);
    EXPECT_NEAR(parameter(p, "premix_energy"), 0.0f, 1e-4);  // 1 - 2 floored at 0 for a capture
    EXPECT_EQ(parameter(p, "capture_source"), 1.0f);
    EXPECT_TRUE(p.masteringProfileActive.load());
    EXPECT_EQ(p.masteringProfileVersion.load(), 1);
    EXPECT_NEAR(p.masteringProfileRelease.load(), 130.0f, 1e-4);
    // When the user's ceiling stays below the plan's, the difference adds to the predicted peak
    // control. In the first row c is -0.1 and the ceiling -1.0, giving 2.5 + 0.9 = 3.4; in the
    // others the two agree and 2.5 remains.
    const double c = std::clamp(row.planCeiling, -3.0, -0.1);
    EXPECT_NEAR(p.masteringPredictedPeakControlDb.load(), std::clamp(1.5 + 3.0 - 2.0 + (c - row.expected), 0.0, 6.0),
                1e-4);
  }

  Processor preset;  // the preset loader's fixed plan may lower the pre-mix energy
  corvane::analysis::MasteringPlan plan;
  plan.valid = true;
  plan.gainDb = -4.0;
  plan.foundationEnergyDb = 2.0;
  // With false the floor at 0 does not apply, so the full -4 - 2 = -6 reaches the parameter.
  preset.applyCapturedMasteringProfile(plan, false);
  EXPECT_NEAR(parameter(preset, "premix_energy"), -6.0f, 1e-4);

  Processor lockedOut;
  lockedOut.offlineRenderCount = 1;
  // The render count takes effect through this call, which also raises the reset request checked
  // below. The lockout then makes the apply step return without activating the profile.
  lockedOut.refreshAudioSuiteCaptureLockout();
  lockedOut.applyCapturedMasteringProfile(plan, true);
  EXPECT_FALSE(lockedOut.masteringProfileActive.load());
  EXPECT_EQ(parameter(lockedOut, "premix_energy"), 0.0f);
  EXPECT_TRUE(lockedOut.stageResetRequest.load());
}

// A take needs more than 2208 samples for its first pitch frame and more than 480 further ones for
// each next frame: 2688 samples still give one, 2689 give two.
TEST_F(CaptureProfilesTest, TakeOfOneFrameIsNotAnalysedAndOneSampleMoreIs) {
  EXPECT_TRUE(Processor::analyseTakePitch(std::vector<float>(2208, 0.1f), 48000.0).empty());
  EXPECT_EQ(Processor::analyseTakePitch(std::vector<float>(2209, 0.1f), 48000.0).size(), 1u);
  EXPECT_EQ(Processor::analyseTakePitch(std::vector<float>(2208 + 480, 0.1f), 48000.0).size(), 1u);
  EXPECT_EQ(Processor::analyseTakePitch(std::vector<float>(2209 + 480, 0.1f), 48000.0).size(), 2u);

  for (const int length : {2208, 2209}) {
    SCOPED_TRACE(length);
    Processor p;
    p.currentSampleRate = 48000.0;
    const auto tone = corvane::test::sine(200.0, 48000.0, static_cast<std::size_t>(length), 0.3);
    // The buffer is much longer than the take, so the analysis has to go by vocalTakeLength and
    // not by the buffer's size.
    p.vocalTakeBuffer.assign(48000, 0.0f);
    std::copy(tone.begin(), tone.end(), p.vocalTakeBuffer.begin());
    p.vocalTakeLength.store(length);
    p.vocalTakeReady.store(true);

    p.captureTryLock.store(1);  // the chain is inside a block: the analysis waits for a later tick
    p.analyseFinishedTake();
    EXPECT_TRUE(p.vocalTakeReady.load());
    p.captureTryLock.store(0);

    p.analyseFinishedTake();
    // The ready flag is cleared even for the take that is too short, so later ticks do not try it
    // again; what differs is whether a plan and a result come out.
    EXPECT_FALSE(p.vocalTakeReady.load());
    EXPECT_EQ(p.captureResultReady.load(), length == 2209);
    EXPECT_EQ(p.vocalMixPlan.isBuilt(), length == 2209);
  }
}

TEST_F(CaptureProfilesTest, TakeStoresTheChannelMeanAndStopsWhenFull) {
  Processor p;
  p.vocalTakeBuffer.assign(10, 0.0f);
  p.vocalTakeRecording.store(true);
  const std::vector<float> left{1.0f, 0.5f, -1.0f, 0.25f, 0.0f, 1.0f};
  const std::vector<float> right{0.0f, 0.5f, 1.0f, 0.75f};
  p.appendVocalTake(left, right);  // stereo: the shorter channel counts
  EXPECT_EQ(p.vocalTakeLength.load(), 4);
  // An empty right channel means mono, not a take of zero length: all six samples of the left are
  // stored as they are, and 4 + 6 fills the ten places exactly.
  p.appendVocalTake(left, {});
  EXPECT_EQ(p.vocalTakeLength.load(), 10);
  EXPECT_TRUE(p.vocalTakeFull.load());
  const std::vector<float> expected{0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 0.5f, -1.0f, 0.25f, 0.0f, 1.0f};
  EXPECT_EQ(p.vocalTakeBuffer, expected);
  // A full buffer takes nothing more and does not wrap, so the samples already stored survive.
  p.appendVocalTake(left, {});
  EXPECT_EQ(p.vocalTakeLength.load(), 10);
}

TEST_F(CaptureProfilesTest, VocalCaptureTurnsItsTakeIntoAGainPlanThatTheChainApplies) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 1);
  setParameter(p, "capture_source", 0.0f);
  p.beginPerformanceCapture();
  ASSERT_TRUE(p.vocalTakeRecording.load());
  // Room for 360 seconds is reserved up front: 17,280,000 floats at 48 kHz.
  EXPECT_EQ(p.vocalTakeBuffer.size(), 48000u * 360u);
  std::vector<float> take(static_cast<std::size_t>(4 * 48000), 0.0f);
  // Four words of 0.7 s with 0.3 s of silence between them, at -26, -22, -18 and -14 dBFS RMS. The
  // factor sqrt(2) turns an RMS level into a sine's peak. The steps in level give the plan
  // something to even out.
  for (int w = 0; w < 4; ++w) {
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, (-26.0 + 4.0 * w) / 20.0);
    for (auto n = static_cast<std::size_t>((0.1 + w) * 48000); n < static_cast<std::size_t>((0.8 + w) * 48000); ++n)
      take[n] =
          static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 180.0 * static_cast<double>(n) / 48000.0));
  }
  runLive(p, take, 4.0);
  // Pressing finish ends the recording and hands the take over in one step, so the analysis works
  // on a buffer that no longer grows.
  p.finishPerformanceCapture();
  EXPECT_TRUE(p.vocalTakeReady.load());
  EXPECT_FALSE(p.vocalTakeRecording.load());

  p.analyseFinishedTake();  // the timer's step before the finish
  EXPECT_TRUE(p.captureResultReady.load());
  EXPECT_TRUE(p.vocalMixPlan.isBuilt());
  p.runCaptureFinish();
  EXPECT_EQ(p.captureState.load(), 2);
  EXPECT_EQ(p.captureProgress.load(), 1.0f);
  EXPECT_EQ(parameter(p, "capture_source"), 0.0f);
}

TEST_F(CaptureProfilesTest, ProfileChangeDuringACaptureDropsItsFinish) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 1);
  setParameter(p, "capture_source", 2.0f);
  setParameter(p, "cleanup", 44.0f);
  p.beginPerformanceCapture();
  runLive(p, hiHatBursts(48000.0), 1.0);
  p.finishPerformanceCapture();
  // Placed between the finish press and its execution: the reset must drop the pending finish, or
  // values measured for the old profile would land on the new one.
  p.resetCaptureState();  // what the listener does when `capture_source` changes
  p.runCaptureFinish();
  EXPECT_EQ(p.captureState.load(), 0);
  EXPECT_EQ(parameter(p, "cleanup"), 44.0f);
}

TEST_F(CaptureProfilesTest, CaptureRunsWithoutATakeWhenItsBufferCannotBeAllocated) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators cannot run under an address-space limit";
#else
  // In a child process whose address space is capped just above what it already uses, the
  // 1.1 GB take of a 768 kHz vocal capture cannot be allocated.
  Processor p;
  Access::prepare(p, 768000.0, 512, 1);
  setParameter(p, "capture_source", 0.0f);
  // Empties the stdio buffers, so that the child does not inherit pending output and print it a
  // second time.
  std::fflush(nullptr);
  // The child works on its own copy of the processor and the limit binds the child alone, so the
  // parent can go on using p with full memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // 256 MB of headroom covers small allocations but not the take of 768000 x 360 floats.
    const rlimit limit{used + (256u << 20), used + (256u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    p.beginPerformanceCapture();
    const bool ok = p.captureState.load() == 1 && p.captureArmed.load() && p.captureTakeUnavailable.load() &&
                    !p.vocalTakeRecording.load() && p.vocalTakeBuffer.empty();
    // Assertions that fail in a child are not seen by the parent's test run, so the outcome
    // travels as an exit code: 10 for a limit that could not be set, 11 for a wrong state. _exit
    // also skips the exit handlers inherited from the parent.
    _exit(ok ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An allocation failure that escaped as an exception would end the child by a signal, and this
  // check would catch it.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // With the memory there (a 48 kHz take, 69 MB), the next capture records its take again.
  p.currentSampleRate = 48000.0;
  p.beginPerformanceCapture();
  EXPECT_FALSE(p.captureTakeUnavailable.load());
  EXPECT_TRUE(p.vocalTakeRecording.load());
  EXPECT_EQ(p.vocalTakeBuffer.size(), 48000u * 360u);
#endif
}

TEST_F(CaptureProfilesTest, LockoutReturnsEveryCaptureStateToRest) {
  Processor p;
  // Everything is moved away from rest by hand, so that each check below proves a change made by
  // the lockout.
  p.captureState.store(2);
  p.captureResultReady.store(true);
  p.masteringProfileActive.store(true);
  p.masteringProfileRelease.store(140.0f);
  p.profileHitMapAvailable.store(true);
  p.offlineRenderCount = 1;
  p.refreshAudioSuiteCaptureLockout();
  EXPECT_TRUE(p.captureLockout.load());
  EXPECT_EQ(p.captureState.load(), 0);
  EXPECT_FALSE(p.captureResultReady.load());
  EXPECT_FALSE(p.masteringProfileActive.load());
  EXPECT_EQ(p.masteringProfileRelease.load(), 120.0f);
  EXPECT_FALSE(p.profileHitMapAvailable.load());
  EXPECT_TRUE(p.stageResetRequest.load());

  p.beginPerformanceCapture();
  EXPECT_EQ(p.captureState.load(), 0);
  // A count below zero must release the lockout just as zero would; it holds for a positive count.
  p.offlineRenderCount = -1;
  p.refreshAudioSuiteCaptureLockout();
  EXPECT_FALSE(p.captureLockout.load());
}

}  // namespace
