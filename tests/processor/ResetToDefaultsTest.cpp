/*
 * Moves every parameter off its default, puts learns and captures in flight, resets, and checks
 * that all of it is back at rest while a few members keep their values. A second test checks how
 * the overdrive mode parameter turns into settings.
 */
#include <gtest/gtest.h>

#include <map>

#include "processor/PluginProcessor.h"
#include "tests/processor/StateTestSupport.h"

namespace {

using namespace corvane::test;

TEST(ResetToDefaultsTest, EveryParameterAndEveryLearnAndCaptureReturnToRest) {
  const juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor p;

  // Every parameter away from its default: the far end of its range, or the near end when the
  // default sits at the far end.
  for (auto* parameter : p.getParameters()) {
    // A default of 0.8 is moved to 0 and one of 0.5 or less to 1, so no parameter starts where the
    // reset should put it.
    const float normalisedDefault = parameter->getDefaultValue();
    parameter->setValueNotifyingHost(normalisedDefault > 0.5f ? 0.0f : 1.0f);
  }
  setPlain(p, "overdrive_mode", 2.0f);
  p.vocalOverdrive.setSettings({1, 1.0});

  const auto generations = setEverythingInFlight(p);
  // Left alone by the reset.
  p.captureResultReady = true;
  p.renderMonitorEnabled = false;
  p.gainMatchEnabled = true;

  GestureCounter gestures;
  // Listens only during the reset, so the writes above are not counted.
  p.addListener(&gestures);
  p.resetParametersToDefaults();
  p.removeListener(&gestures);

  for (std::size_t i = 0; i < kParameterDefaults.size(); ++i) {
    EXPECT_FLOAT_EQ(valueOf(p, kParameterDefaults[i].id), kParameterDefaults[i].value) << kParameterDefaults[i].id;
    // The row number doubles as the gesture index, so the table must keep the processor's
    // parameter order.
    EXPECT_EQ(gestures.begins[static_cast<int>(i)], 1) << kParameterDefaults[i].id;
    EXPECT_EQ(gestures.ends[static_cast<int>(i)], 1) << kParameterDefaults[i].id;
  }

  expectEverythingAtRest(p, generations);
  EXPECT_EQ(p.captureProfile.load(), 1);  // the default capture source, Full Mix

  const auto overdrive = p.overdriveSettingsFromParameters();
  EXPECT_EQ(overdrive.mode, 0);
  EXPECT_EQ(overdrive.drive, 0.75);
  EXPECT_TRUE(p.stageResetRequest.load());

  EXPECT_TRUE(p.captureResultReady.load());
  EXPECT_FALSE(p.renderMonitorEnabled.load());
  EXPECT_TRUE(p.gainMatchEnabled.load());
}

TEST(ResetToDefaultsTest, OverdriveSettingsFollowTheRoundedMode) {
  const juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor p;
  // Plain value 2 is not a third mode: it keeps mode 1 and raises the drive from 0.75 to 1.0.
  const struct {
    float mode;
    int expectedMode;
    double expectedDrive;
  } cases[] = {{0.0f, 0, 0.75}, {1.0f, 1, 0.75}, {2.0f, 1, 1.0}};
  for (const auto& c : cases) {
    setPlain(p, "overdrive_mode", c.mode);
    const auto settings = p.overdriveSettingsFromParameters();
    EXPECT_EQ(settings.mode, c.expectedMode) << c.mode;
    EXPECT_EQ(settings.drive, c.expectedDrive) << c.mode;
  }
}

}  // namespace
