#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "processor/PluginProcessor.h"
#include "tests/processor/StateTestSupport.h"

namespace {

using corvane::test::valueOf;

struct Expected {
  const char* id;
  double value;
};

// "MIDI MP3 Clean Up" as the preset sheet lists it (plain values; choices by index).
constexpr Expected kCleanUpSheet[] = {
    {"amount", 100},
    {"classic", 1},
    {"capture_mode", 0},
    {"cleanup", 0},
    {"master_mix", 100},
    {"deess_amount", 0},
    {"deess_enable", 0},
    {"deess_freq", 6000},
    {"detect", 0},
    {"formant", 1},
    {"high_pass", 45},
    {"humanize", 20},
    {"input_trim", 0},
    {"key", 0},
    {"max_shift", 200},
    {"meter_type", 0},
    {"mix", 100},
    {"noise_floor", -55},
    {"opto_amount", 24.6},
    {"output", 0},
    {"output_ceiling", -1},
    {"output_protect", 0},
    {"pan_depth", 1},
    {"preamp_drive", 54},
    {"premix_enable", 1},
    {"premix_energy", 0},
    {"retune", 18},
    {"scale", 0},
    {"aurelle_amount", 0},
    {"aurelle_enable", 0},
    {"aurelle_mode", 0},
    {"side_harmonics", 0},
    {"spatial_auto", 0},
    {"spatial_depth", 0},
    {"spatial_detect", 0},
    {"spatial_enable", 0},
    {"spatial_width", 100},
    {"studio_chain", 0},
    {"studio_character", 58},
    {"target_level", -17.1},
    {"vibrato", 5},
    {"overdrive_mode", 0},
};
constexpr const char* kEarlierLayoutIds[] = {"melodrix_enable", "low_latency", "mode",     "pitch_bypass",
                                             "pitch_fx_enable", "pitch_shift", "transpose"};

// What "Noxley Master" leaves, worked out from its plan: the capture of a full mix with the
// ceiling the preset wrote (-1.5 dB, below the plan's -1.0), pre-mix energy at gain minus
// foundation (0.02 - 2.31), the profile's peak control 1.736 + 3 - 2.31 + (-1.0 - -1.5) and its
// release 0.65 x 188.65.
constexpr Expected kNoxleyParameters[] = {
    {"premix_enable", 1},   {"overdrive_mode", 0},    {"output_ceiling", -1.5}, {"master_mix", 100},
    {"capture_source", 1},  {"capture_mode", 1},      {"cleanup", 0},           {"noise_floor", -55},
    {"high_pass", 35},      {"studio_character", 0},  {"preamp_drive", 0},      {"opto_amount", 0},
    {"spatial_width", 100}, {"premix_energy", -2.29}, {"output_protect", 1},
};

double tolerance(double value) { return 1e-4 * std::max(1.0, std::abs(value)); }

class FactoryPresetsTest : public ::testing::Test {
 protected:
  /** Every parameter moved off its default, so that a preset must set what it shows. */
  void moveEverything() {
    for (auto* parameter : processor.getParameters())
      parameter->setValueNotifyingHost(parameter->getDefaultValue() < 0.5f ? 0.9f : 0.1f);
  }

  juce::ScopedJuceInitialiser_GUI gui;
  CorvaneMelodrixAudioProcessor processor;
};

TEST_F(FactoryPresetsTest, CleanUpWritesItsFortyTwoValuesAndSkipsTheEarlierLayoutsIds) {
  ASSERT_EQ(std::size(kCleanUpSheet), 42u);
  for (const char* id : kEarlierLayoutIds) ASSERT_EQ(processor.parameterState.getParameter(id), nullptr) << id;
  moveEverything();

  FactoryPresets::applyCleanUp(processor);

  std::map<std::string, double> expected;
  for (const auto& row : corvane::test::kParameterDefaults) expected[row.id] = row.value;
  for (const auto& row : kCleanUpSheet) expected[row.id] = row.value;
  // The capture mode's link: "Vocal" capture (mode 0) chooses the vocal source.
  expected["capture_source"] = 0;
  for (const auto& [id, value] : expected) EXPECT_NEAR(valueOf(processor, id.c_str()), value, tolerance(value)) << id;
}

TEST_F(FactoryPresetsTest, NoxleyMasterAppliesItsPlanAsAFinishedFullMixCapture) {
  moveEverything();
  FactoryPresets::applyNoxleyMaster(processor);

  for (const auto& row : kNoxleyParameters)
    EXPECT_NEAR(valueOf(processor, row.id), row.value, tolerance(row.value)) << row.id;
  EXPECT_TRUE(processor.masteringProfileActive.load());
  EXPECT_EQ(processor.captureState.load(), 2);
  EXPECT_EQ(processor.captureProgress.load(), 1.0f);
  EXPECT_EQ(processor.captureProfile.load(), 1);

  const struct {
    const char* name;
    float value;
    double expected;
  } profile[] = {
      {"confidence", processor.masteringProfileConfidence.load(), 0.95},
      {"peak control", processor.masteringPredictedPeakControlDb.load(), 2.926},
      {"release", processor.masteringProfileRelease.load(), 122.6225},
      {"transient", processor.masteringProfileTransient.load(), 0.8373},
      {"bass weight", processor.masteringProfileBassWeight.load(), 3.8},
      {"warmth", processor.masteringProfileWarmth.load(), 0.7},
      {"foundation", processor.masteringProfileFoundation.load(), 2.31},
  };
  for (const auto& row : profile) EXPECT_NEAR(row.value, row.expected, 1e-4) << row.name;

  // The state keeps it: a preset saved now carries the profile on.
  CorvaneMelodrixAudioProcessor reloaded;
  const auto bytes = corvane::test::save(processor);
  reloaded.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
  EXPECT_TRUE(reloaded.masteringProfileActive.load());
  EXPECT_EQ(reloaded.captureState.load(), 2);
}

TEST_F(FactoryPresetsTest, DefaultPutsEveryParameterAtItsDefaultAndEndsTheProfile) {
  FactoryPresets::applyNoxleyMaster(processor);
  moveEverything();
  FactoryPresets::applyDefault(processor);
  for (const auto& row : corvane::test::kParameterDefaults)
    EXPECT_NEAR(valueOf(processor, row.id), row.value, tolerance(row.value)) << row.id;
  EXPECT_FALSE(processor.masteringProfileActive.load());
  EXPECT_EQ(processor.captureState.load(), 0);
}

// The chain is asked to reset its stages after each preset, as after the reset.
TEST_F(FactoryPresetsTest, EachPresetEndsWithTheStageRefresh) {
  using Apply = void (*)(CorvaneMelodrixAudioProcessor&);
  for (Apply apply : {Apply{&FactoryPresets::applyDefault}, Apply{&FactoryPresets::applyCleanUp},
                      Apply{&FactoryPresets::applyNoxleyMaster}}) {
    processor.stageResetRequest.store(false);
    apply(processor);
    EXPECT_TRUE(processor.stageResetRequest.load());
  }
}

}  // namespace
