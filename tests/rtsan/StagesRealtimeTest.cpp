/*
 * Runs vocal and master stages under the real-time sanitizer while their settings change from
 * block to block. Each row of the stage table holds a name and a factory; the parameterised test
 * builds a client from the factory and hands it to the harness driver, which calls the client's
 * prepare, block and reset. A client usually comes from two callables, one that prepares the stage
 * and one that applies settings and then processes a block. A stage that needs buffers of its own
 * gets a hand-written client. A separate death test feeds the driver a client that allocates on
 * purpose, which shows that the driver's scope covers those calls.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "dsp/master/LoudnessMatcher.h"
#include "dsp/master/LoudnessRangeStage.h"
#include "dsp/master/LoudnessTargetStage.h"
#include "dsp/master/MasterBassStage.h"
#include "dsp/master/OutputProtector.h"
#include "dsp/master/SoftClipStage.h"
#include "dsp/vocal/AnalogCrosstalk.h"
#include "dsp/vocal/AnalogNoiseFloor.h"
#include "dsp/vocal/AurelleEngine.h"
#include "dsp/vocal/ClassicAnalogStage.h"
#include "dsp/vocal/DeClickStage.h"
#include "dsp/vocal/DeEsser.h"
#include "dsp/vocal/KeyScaleSpectralStage.h"
#include "dsp/vocal/ResonanceSuppressor.h"
#include "dsp/vocal/StudioVocalChain.h"
#include "dsp/vocal/TimingHumanizer.h"
#include "dsp/vocal/VocalConditioner.h"
#include "dsp/vocal/VocalDynamicsV2.h"
#include "dsp/vocal/VocalOverdriveStage.h"
#include "tests/rtsan/RealtimeHarness.h"

namespace corvane::test {
namespace {

using Span = std::span<float>;
using namespace corvane::dsp;

// Settings change from block to block the way automation and preset loads change them, so that
// every redesign path (new crossover, new corner, switching on and off) runs on the audio thread.
// Every fourth block turns the stage off to pass through its fade and bypass paths.
bool onFor(const BlockContext& c) { return c.index % 4 != 3; }
// The block index modulo 5 gives five even steps from lo to hi, both ends included, then jumps
// back to lo. For 1 to 30 the values are 1, 8.25, 15.5, 22.75 and 30. As 5 and the on/off period
// of 4 share no factor, 20 blocks in a row pair each step with both the on and the off state.
double sweep(const BlockContext& c, double lo, double hi) { return lo + (hi - lo) * double(c.index % 5) / 4.0; }

// A hit map with corrections across the whole -1.5 to +1 range, made before any scope opens.
const std::array<float, kMaxBlock> kHitMap = [] {
  // The index modulo 100 over 99 runs from 0 to 1, so entry 0 is -1.5, entry 99 is +1 and entry
  // 100 starts again at -1.5. The jump back gives the stage an abrupt change of correction as well
  // as a slow ramp.
  std::array<float, kMaxBlock> map{};
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = -1.5f + 2.5f * float(i % 100) / 99.0f;
  return map;
}();

/** The matcher compares the processed signal with a dry reference: a copy of the block at half level. */
class LoudnessMatcherClient final : public RealtimeClient {
 public:
  // Both references get the largest block size here, whatever the channel count, so that block()
  // only has to write into memory that already exists.
  void prepare(double sampleRate, std::size_t /*channels*/) override {
    matcher_.prepare(sampleRate);
    referenceLeft_.assign(kMaxBlock, 0.0f);
    referenceRight_.assign(kMaxBlock, 0.0f);
  }
  // Runs inside the scope, so it must not resize the references. Blocks may hold up to kMaxBlock
  // samples; a longer one would be written past the end of the vectors.
  void block(Span left, Span right, const BlockContext& c) override {
    // The sweeps share one block index and so move in step: block 0 has each of them at its first
    // value, block 4 at its last.
    matcher_.setSettings({sweep(c, 1.0, 30.0), sweep(c, 0.25, 20.0), sweep(c, 0.1, 6.0), -55.0, sweep(c, -3.0, 3.0)});
    // The reference is filled before the matcher is called, because the matcher gets the same
    // channels as writable spans. In mono the right span is empty, so the second loop does nothing
    // and the one-channel call is chosen below.
    for (std::size_t i = 0; i < left.size(); ++i) referenceLeft_[i] = 0.5f * left[i];
    for (std::size_t i = 0; i < right.size(); ++i) referenceRight_[i] = 0.5f * right[i];
    const std::span<const float> refLeft(referenceLeft_.data(), left.size());
    if (right.empty())
      matcher_.process(refLeft, left);
    else
      matcher_.processLinked(refLeft, {referenceRight_.data(), right.size()}, left, right);
  }
  void reset() override { matcher_.reset(); }

 private:
  LoudnessMatcher matcher_;
  // Sized in prepare() and used only up to the current block's length.
  std::vector<float> referenceLeft_, referenceRight_;
};

// The factories build a new client on each call, so no stage state passes from one run to another.
// Settings objects are filled on the stack inside the block callables, which run on the audio
// thread and must not allocate themselves. A row without a layout takes the default one.
const std::array kStages{
    // Vocal stages.
    RealtimeCase{"AnalogCrosstalk",
                 [] {
                   return stageClient<AnalogCrosstalk>(prepareAtRate,
                                                       [](AnalogCrosstalk& s, Span l, Span r, const BlockContext& c) {
                                                         // Cycles through modes 0, 1 and 2, so the mode
                                                         // changes at each block boundary. This row is
                                                         // limited to stereo because its callable uses the
                                                         // linked two-channel call alone.
                                                         s.setMode(c.index % 3);
                                                         s.processLinked(l, r);
                                                       });
                 },
                 Layouts::Stereo},
    RealtimeCase{"AnalogNoiseFloor",
                 [] {
                   return stageClient<AnalogNoiseFloor>(prepareAtRate,
                                                        [](AnalogNoiseFloor& s, Span l, Span r, const BlockContext& c) {
                                                          s.setMode(c.index % 3);
                                                          processEither(s, l, r);
                                                        });
                 }},
    RealtimeCase{"AurelleEngine",
                 [] {
                   return stageClient<aurelle::AurelleEngine>(
                       [](aurelle::AurelleEngine& s, double rate, std::size_t channels) {
                         // This engine wants the largest block size and the channel count as well
                         // as the rate, so it has its own prepare callable in place of
                         // prepareAtRate.
                         s.prepare(rate, kMaxBlock, channels);
                       },
                       [](aurelle::AurelleEngine& s, Span l, Span r, const BlockContext& c) {
                         // One value drives several parameters together, while the fourth runs the
                         // other way: at a = 0.25 it is 0.75.
                         const auto a = static_cast<float>(sweep(c, 0.0, 1.0));
                         s.setParameters(
                             {a, a, a, 1.0f - a, a, a, 0.8f, static_cast<float>(sweep(c, -12.0, 12.0)), c.index % 3});
                         // The pointer array lives on the stack, so building it costs no
                         // allocation. For mono the right span is empty and the count passed is 1,
                         // which tells the engine that only the first pointer counts.
                         std::array<float*, 2> channels{l.data(), r.data()};
                         s.process(channels.data(), r.empty() ? 1 : 2, l.size());
                       });
                 }},
    RealtimeCase{"ClassicAnalogStage",
                 [] {
                   return stageClient<ClassicAnalogStage>(
                       prepareAtRate,
                       [](ClassicAnalogStage& s, Span l, Span r, const BlockContext& c) {
                         s.setSettings({onFor(c)});
                         processEither(s, l, r);
                       },
                       true);
                 }},
    RealtimeCase{"DeClickStage",
                 [] {
                   return stageClient<DeClickStage>(
                       prepareAtRate, [](DeClickStage& s, Span l, Span r, const BlockContext& c) {
                         s.setSettings({onFor(c), sweep(c, 3.0, 30.0), std::uint64_t(1 + c.index % 8)});
                         processEither(s, l, r);
                       });
                 }},
    RealtimeCase{"DeEsser",
                 [] {
                   return stageClient<DeEsser>(
                       prepareAtRate,
                       [](DeEsser& s, Span l, Span r, const BlockContext& c) {
                         s.setSettings({onFor(c), sweep(c, 0.0, 1.0), sweep(c, 3000.0, 9000.0), sweep(c, 1.0, 60.0)});
                         processEither(s, l, r);
                       },
                       true);
                 }},
    RealtimeCase{"KeyScaleSpectralStage",
                 [] {
                   return stageClient<KeyScaleSpectralStage>(prepareAtRate, [](KeyScaleSpectralStage& s, Span l, Span r,
                                                                               const BlockContext& c) {
                     // At sweep step 0 the upper limit is 0 Hz while the lower one is 40 Hz, so a
                     // reversed range is covered; at step 1 they are 1000 and 60 Hz. The key set
                     // further down moves on every seven blocks together with the mode: blocks 0
                     // to 6 use key 0 in major, blocks 7 to 13 key 1 in minor.
                     KeyScaleSpectralSettings settings;
                     settings.enabled = onFor(c);
                     settings.amount = sweep(c, 0.2, 1.0);
                     settings.maxCutDb = 4.0;
                     settings.liftDb = 2.0;
                     settings.liftEnabled = c.index % 2 == 0;
                     settings.minKeyConfidence = 0.3;
                     settings.duck = 0.5;
                     settings.ratioOffsetDb = sweep(c, 0.0, 6.0);
                     settings.minHz = sweep(c, 40.0, 120.0);
                     settings.maxHz = sweep(c, 0.0, 4000.0);
                     settings.liftMaxHz = sweep(c, 0.0, 1500.0);
                     s.setSettings(settings);
                     // The key changes now and then, as a music learn settles.
                     s.setDetectedKey((c.index / 7) % 12,
                                      c.index % 14 < 7 ? analysis::MusicMode::Major : analysis::MusicMode::Minor, 0.8);
                     processEither(s, l, r);
                   });
                 }},
    RealtimeCase{"ResonanceSuppressor",
                 [] {
                   return stageClient<ResonanceSuppressor>(
                       prepareAtRate, [](ResonanceSuppressor& s, Span l, Span r, const BlockContext& c) {
                         s.setSettings({onFor(c), sweep(c, 0.0, 1.0), sweep(c, 0.0, 24.0), sweep(c, 0.0, 18.0),
                                        sweep(c, 5.0, 120.0), sweep(c, 10.0, 400.0)});
                         processEither(s, l, r);
                       });
                 }},
    RealtimeCase{"StudioVocalChain",
                 [] {
                   return stageClient<StudioVocalChain>(
                       prepareAtRate,
                       [](StudioVocalChain& s, Span l, Span r, const BlockContext& c) {
                         // The third value sweeps downwards, from 1 to 0, so it is highest when
                         // the second is lowest.
                         s.setSettings({onFor(c), sweep(c, 0.0, 1.0), sweep(c, 1.0, 0.0), sweep(c, 0.2, 0.9)});
                         processEither(s, l, r);
                       },
                       true);
                 }},
    RealtimeCase{"TimingHumanizer",
                 [] {
                   return stageClient<TimingHumanizer>(
                       [](TimingHumanizer& s, double rate, std::size_t) { s.prepare(rate, int(kMaxBlock)); },
                       [](TimingHumanizer& s, Span l, Span r, const BlockContext& c) {
                         s.setSettings({sweep(c, 0.0, 1.0), sweep(c, 60.0, 180.0), sweep(c, 0.2, 1.0)});
                         // Takes both spans in one call for either layout; in mono the right one
                         // is simply empty.
                         s.process(l, r);
                       });
                 }},
    RealtimeCase{"VocalConditioner",
                 [] {
                   return stageClient<VocalConditioner>(prepareAtRate,
                                                        [](VocalConditioner& s, Span l, Span r, const BlockContext& c) {
                                                          ConditionerSettings settings;
                                                          settings.highPassHz = sweep(c, 20.0, 180.0);
                                                          settings.noiseFloorDb = sweep(c, -90.0, -25.0);
                                                          // Only the leveler is switched here; the high-pass
                                                          // and noise floor settings keep moving while it is
                                                          // off.
                                                          settings.leveler = onFor(c);
                                                          s.setSettings(settings);
                                                          processEither(s, l, r);
                                                        });
                 }},
    RealtimeCase{"VocalDynamicsV2",
                 [] {
                   return stageClient<VocalDynamicsV2>(
                       prepareAtRate,
                       [](VocalDynamicsV2& s, Span l, Span r, const BlockContext& c) {
                         // The switches have different periods: enabled 4, auto threshold 2,
                         // make-up 3. While the stage is on, both threshold modes occur, for
                         // example automatic at block 0 and manual at block 1.
                         VocalDynamicsV2Settings settings;
                         settings.enabled = onFor(c);
                         settings.autoThreshold = c.index % 2 == 0;
                         settings.makeup = c.index % 3 == 0;
                         settings.stage1ThresholdDb = sweep(c, -40.0, 0.0);
                         settings.sidechainHpHz = sweep(c, 20.0, 500.0);
                         settings.mix = sweep(c, 0.0, 1.0);
                         s.setSettings(settings);
                         // The tempo jumps from 300 back to 40 BPM at the end of each sweep, and
                         // it changes while the stage is off too.
                         s.setHostTempoBpm(sweep(c, 40.0, 300.0));
                         processEither(s, l, r);
                       },
                       true);
                 }},
    RealtimeCase{"VocalOverdriveStage",
                 [] {
                   return stageClient<VocalOverdriveStage>(
                       prepareAtRate,
                       [](VocalOverdriveStage& s, Span l, Span r, const BlockContext& c) {
                         // The first setting is a small integer, not a bool, so the on/off state
                         // is turned into 1 or 0.
                         s.setSettings({std::uint8_t(onFor(c) ? 1 : 0), sweep(c, 0.0, 1.0)});
                         processEither(s, l, r);
                       },
                       true);
                 }},

    // Master stages.
    RealtimeCase{"OutputProtector",
                 [] {
                   return stageClient<OutputProtector>(
                       prepareAtRate, [](OutputProtector& s, Span l, Span r, const BlockContext& c) {
                         s.setSettings({onFor(c), sweep(c, -3.0, -0.1), sweep(c, 20.0, 500.0)});
                         // Every sixth block takes the latency-only path, so the stage moves
                         // between that path and full processing in mid-stream. It happens with
                         // the stage on, as at block 5, and with it off, as at block 11.
                         if (c.index % 6 == 5) {
                           if (r.empty())
                             s.processLatencyOnly(l);
                           else
                             s.processLinkedLatencyOnly(l, r);
                         } else {
                           processEither(s, l, r);
                         }
                       });
                 }},
    RealtimeCase{"SoftClipStage",
                 [] {
                   return stageClient<SoftClipStage>(
                       prepareAtRate, [](SoftClipStage& s, Span l, Span r, const BlockContext& c) {
                         s.setSettings({onFor(c), sweep(c, -3.0, -0.1), sweep(c, 0.0, 1.0)});
                         processEither(s, l, r);
                       });
                 }},
    RealtimeCase{"LoudnessTargetStage",
                 [] {
                   return stageClient<LoudnessTargetStage>(
                       [](LoudnessTargetStage& s, double rate, std::size_t) {
                         s.prepare(rate);
                         // The analysis is begun as part of preparing, because the block callable
                         // feeds it from the very first block.
                         s.beginAnalysis();
                       },
                       [](LoudnessTargetStage& s, Span l, Span r, const BlockContext& c) {
                         LoudnessTargetSettings settings;
                         settings.enabled = onFor(c);
                         settings.targetLufs = sweep(c, -16.0, -8.0);
                         settings.smoothS = sweep(c, 0.001, 2.0);
                         s.setSettings(settings);
                         // The block is analysed before it is processed, so the analysis sees the
                         // input and not the stage's own output.
                         if (r.empty())
                           s.analyse(l);
                         else
                           s.analyseLinked(l, r);
                         processEither(s, l, r);
                       });
                 }},
    RealtimeCase{"LoudnessMatcher",
                 []() -> std::unique_ptr<RealtimeClient> { return std::make_unique<LoudnessMatcherClient>(); }},
    RealtimeCase{"LoudnessRangeStage",
                 [] {
                   return stageClient<LoudnessRangeStage>(
                       prepareAtRate, [](LoudnessRangeStage& s, Span l, Span r, const BlockContext& c) {
                         LoudnessRangeStage::Settings settings;
                         settings.enabled = onFor(c);
                         settings.targetLra = sweep(c, 1.0, 20.0);
                         settings.amount = sweep(c, 0.0, 1.0);
                         settings.rideTimeS = sweep(c, 1.0, 20.0);
                         settings.lowCrossoverHz = sweep(c, 30.0, 200.0);
                         s.setSettings(settings);
                         processEither(s, l, r);
                       });
                 },
                 Layouts::Both, 48000.0, 4.0},
    RealtimeCase{"MasterBassStage",
                 [] {
                   return stageClient<MasterBassStage>(
                       prepareAtRate, [](MasterBassStage& s, Span l, Span r, const BlockContext& c) {
                         MasterBassStageSettings settings;
                         settings.enabled = onFor(c);
                         settings.freqHz = sweep(c, 35.0, 240.0);
                         settings.adaptive = c.index % 2 == 0;
                         settings.lowSideSharePct = sweep(c, 0.0, 50.0);
                         s.setSettings(settings);
                         // Every other block with the hit map, as when a measured profile is applied.
                         const std::span<const float> hitMap(kHitMap.data(), l.size() - l.size() / 3);
                         // The map covers about two thirds of the block, for example 512 - 170 =
                         // 342 of 512 samples, so the stage also meets samples beyond the end of
                         // the map. Odd blocks use the map and have adaptive off; even blocks have
                         // it on and take the plain path.
                         if (c.index % 2 == 0)
                           processEither(s, l, r);
                         else if (r.empty())
                           s.processWithHitMap(l, hitMap);
                         else
                           s.processLinkedWithHitMap(l, r, hitMap);
                       });
                 }},
};

/** Allocates at one chosen call, to prove that the driver really runs that call inside the scope. */
class AllocatingClient final : public RealtimeClient {
 public:
  // Names the one call that allocates; the other calls of the same client stay free of allocation,
  // so an abort can come from that call alone.
  enum class Where { Block, Reset, PrepareOnAudioThread };
  explicit AllocatingClient(Where where) : where_(where) {}
  void prepare(double, std::size_t) override {
    // The first prepare never allocates, since it is the ordinary one made ahead of the audio.
    // Only a repeated prepare does, and that is the call whose place inside the scope is being
    // proved.
    if (where_ == Where::PrepareOnAudioThread && prepared_) allocate();
    prepared_ = true;
  }
  void block(Span, Span, const BlockContext&) override {
    if (where_ == Where::Block) allocate();
  }
  void reset() override {
    if (where_ == Where::Reset) allocate();
  }
  // True for each choice of Where, so the driver is asked to repeat prepare on the audio thread;
  // without that, the third case would never reach its allocation.
  [[nodiscard]] bool preparesOnAudioThread() const override { return true; }

 private:
  // Makes two heap allocations, the vector object and its 1000 floats. Keeping the result in a
  // member stops the compiler from dropping an allocation that nothing uses.
  void allocate() { kept_ = std::make_unique<std::vector<float>>(1000, 1.0f); }
  Where where_;
  bool prepared_ = false;
  std::unique_ptr<std::vector<float>> kept_;
};

// Without this check a driver that left a call outside the scope would let its stages pass unexamined.
TEST(RealtimeHarnessDeathTest, AllocationInAnyAudioThreadCallAborts) {
  // The threadsafe style starts the test program afresh for each death test instead of only
  // forking, which is the dependable choice when threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The factory is null because the client is built by hand below and given straight to the
  // driver, which must therefore not call it.
  const RealtimeCase row{"Allocating", nullptr, Layouts::Mono, 48000.0, 0.1};
  for (const auto where : {AllocatingClient::Where::Block, AllocatingClient::Where::Reset,
                           AllocatingClient::Where::PrepareOnAudioThread}) {
    // The trace shows the enumerator as a number: 0 is Block, 1 is Reset, 2 is
    // PrepareOnAudioThread.
    SCOPED_TRACE(static_cast<int>(where));
    // The statement runs in a child process, so the abort ends the child and the loop goes on to
    // the next case. Both the exit code and the text on the error stream must match, which tells a
    // sanitizer report from some other crash.
    EXPECT_EXIT(
        {
          AllocatingClient client(where);
          runOnAudioThread(client, row, 1);
        },
        testing::ExitedWithCode(1), "Real-time violation");
  }
}

// One parameter is one row run with one channel layout, so a stage that takes mono and stereo
// appears as separate tests.
class StageRealtime : public ::testing::TestWithParam<RealtimeRun> {};

// A stage whose audio-thread path allocates, locks, blocks or touches a file aborts the program here.
TEST_P(StageRealtime, SettingsProcessingResetAndPrepareStayRealtimeSafe) {
  const RealtimeRun& run = GetParam();
  // The client is made before the driver starts, since building it allocates.
  const std::unique_ptr<RealtimeClient> client = run.row->make();
  runOnAudioThread(*client, *run.row, run.channels);
  // There is no value to compare: a violation ends the whole process, so reaching this line is the
  // pass.
  SUCCEED();
}

// GoogleTest needs test names that are unique and made of letters, digits and underscores, so a
// new row needs a name of its own in that form.
INSTANTIATE_TEST_SUITE_P(Stages, StageRealtime, ::testing::ValuesIn(expandLayouts(kStages)),
                         [](const auto& runInfo) { return runName(runInfo.param); });

}  // namespace
}  // namespace corvane::test
