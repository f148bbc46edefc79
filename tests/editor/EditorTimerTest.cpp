// The editor's 33 ms timer over a real processor: the processor's published values are set
// directly, the ticks are stepped by hand, and what the window shows is read back by member name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "analysis/ReferenceChart.h"
#include "tests/editor/RepaintCounter.h"
#include "tests/support/AudioFileIo.h"
#include "tests/support/EditorHarness.h"

namespace corvane::test {
namespace {

using corvane::editor::LiveOverlayState;

std::string captionOf(EditorHarness& harness, const char* member) {
  auto* button = harness.childAs<juce::Button>(member);
  return button != nullptr ? button->getButtonText().toStdString() : "<missing>";
}

bool toggledOf(EditorHarness& harness, const char* member) {
  auto* button = harness.childAs<juce::Button>(member);
  return button != nullptr && button->getToggleState();
}

std::string statusText(EditorHarness& harness) {
  return harness.childAs<juce::Label>("statusLabel")->getText().toStdString();
}

juce::Colour statusColour(EditorHarness& harness) {
  return harness.childAs<juce::Label>("statusLabel")->findColour(juce::Label::textColourId);
}

// A silent mono WAV of `seconds` at `rate`, removed with the fixture.
class SilentFile {
 public:
  SilentFile(double seconds, double rate) {
    TestAudio audio;
    audio.sampleRate = rate;
    audio.channels.assign(1, std::vector<float>(static_cast<std::size_t>(std::llround(seconds * rate)), 0.0f));
    EXPECT_TRUE(writeWav(file.getFullPathName().toStdString(), audio, 16));
  }
  ~SilentFile() { file.deleteFile(); }
  const juce::File file = juce::File::createTempFile(".wav");
};

//==================================================================================================
// Notices

// A notice waits for the next tick; a second one replaces it and restarts the count, whatever
// kind either is.
TEST(EditorTimerNotice, ANoticeWaitsForTheNextTickAndALaterOneReplacesIt) {
  EditorHarness harness(Host::standalone);
  auto& editor = harness.editor();
  EXPECT_EQ(EditorTestAccess::pendingNotice(editor).ticks, 0);

  editor.showStatusNotice("EXPORT FAILED | DISK FULL", true);
  auto notice = EditorTestAccess::pendingNotice(editor);
  EXPECT_EQ(notice.text, "EXPORT FAILED | DISK FULL");
  EXPECT_TRUE(notice.isError);
  EXPECT_EQ(notice.ticks, 120);

  harness.tick(5);
  EXPECT_EQ(EditorTestAccess::pendingNotice(editor).ticks, 115);
  editor.showStatusNotice("PRESET SAVED", false);
  notice = EditorTestAccess::pendingNotice(editor);
  EXPECT_EQ(notice.text, "PRESET SAVED");
  EXPECT_FALSE(notice.isError);
  EXPECT_EQ(notice.ticks, 120);
}

// With signal at the input the line is not red: an information notice holds it in green for its
// 120 ticks, then the status rules take it back.
TEST(EditorTimerNotice, ANoticeHoldsTheLineForItsTicksThenTheRulesReturn) {
  EditorHarness harness(Host::plugin);
  harness.processor().inputMeterDb.store(-20.0f);
  harness.editor().showStatusNotice("PRESET LOADED | VOCAL AIR", false);
  harness.tick();
  EXPECT_EQ(statusText(harness), "PRESET LOADED | VOCAL AIR");
  EXPECT_EQ(statusColour(harness), juce::Colour(0xffafc77cu));
  harness.tick(119);
  EXPECT_EQ(statusText(harness), "PRESET LOADED | VOCAL AIR");
  harness.tick();
  EXPECT_EQ(statusText(harness), "READY | WAITING FOR INPUT | IN -20.0 dB");

  // Silence turns the line red after 91 ticks; an error notice still covers it.
  harness.processor().inputMeterDb.store(-72.0f);
  harness.tick(91);
  EXPECT_EQ(statusColour(harness), juce::Colour(0xffef5959u));
  harness.editor().showStatusNotice("IMPORT FAILED", true);
  harness.tick();
  EXPECT_EQ(statusText(harness), "IMPORT FAILED");
}

//==================================================================================================
// Buttons, labels and levers that follow the processor

TEST(EditorTimer, DetectAndCaptureFollowTheLearnAndTheCapture) {
  struct Case {
    const char* name;
    int musicLearnState;
    float musicLearnProgress;
    int captureState;
    float captureSource;
    std::string detect;
    bool detectLit;
    std::string capture;
    bool captureLit;
  };
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  for (const auto& c : {
           Case{"idle, vocal profile", 0, 0.0f, 0, 0.0f, "DETECT", false, "CAPTURE", false},
           Case{"idle, full mix", 0, 0.0f, 0, 1.0f, "DETECT", false, "CAPTURE MIX", false},
           Case{"listening, capturing", 1, 0.0f, 1, 1.0f, "LISTENING", true, "FINISH", true},
           Case{"detecting, captured", 2, 0.426f, 2, 3.0f, "DETECTING 43%", true, "RE-CAPTURE", false},
           Case{"detected", 3, 1.0f, 0, 3.0f, "DETECT", false, "CAPTURE", false},
       }) {
    // A new profile resets the capture: the profile first, then the capture's state.
    harness.setParameter("capture_source", c.captureSource);
    p.musicLearnState.store(c.musicLearnState);
    p.musicLearnProgress.store(c.musicLearnProgress);
    p.captureState.store(c.captureState);
    harness.tick();
    EXPECT_EQ(captionOf(harness, "detectButton"), c.detect) << c.name;
    EXPECT_EQ(toggledOf(harness, "detectButton"), c.detectLit) << c.name;
    EXPECT_EQ(captionOf(harness, "captureButton"), c.capture) << c.name;
    EXPECT_EQ(toggledOf(harness, "captureButton"), c.captureLit) << c.name;
    EXPECT_EQ(harness.childAs<juce::ComboBox>("captureSourceCombo")->getSelectedId(),
              static_cast<int>(c.captureSource) + 1)
        << c.name;
  }
}

// The analyser's DETECT is the visible one: its lamp shows a key/tempo learn that listens or
// measures, from the click that starts it to the finish or the cancel; its caption never changes.
TEST(EditorTimer, AnalyserDetectLampShowsARunningDetection) {
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  const auto expectLamp = [&](bool lit, const char* when) {
    harness.tick();
    EXPECT_EQ(toggledOf(harness, "analyzerDetectButton"), lit) << when;
    EXPECT_EQ(captionOf(harness, "analyzerDetectButton"), "DETECT") << when;
  };
  expectLamp(false, "idle");

  ASSERT_TRUE(harness.click("analyzerDetectButton"));
  ASSERT_EQ(p.musicLearnState.load(), 1);
  expectLamp(true, "listening");
  p.musicLearnState.store(2);
  p.musicLearnProgress.store(0.4f);
  expectLamp(true, "detecting");
  p.musicLearnState.store(3);
  expectLamp(false, "finished");
  p.musicLearnState.store(4);
  expectLamp(false, "no usable result");

  ASSERT_TRUE(harness.click("analyzerDetectButton"));
  expectLamp(true, "listening again");
  ASSERT_TRUE(harness.click("analyzerDetectButton"));
  ASSERT_EQ(p.musicLearnState.load(), 0);
  expectLamp(false, "cancelled");
}

TEST(EditorTimer, AKeyTempoOutcomePostsItsNoticeOnce) {
  struct Case {
    const char* name;
    int outcome;
    float overallBpm;
    std::string text;
    bool isError;
  };
  EditorHarness harness(Host::plugin);
  auto& p = harness.processor();
  auto& editor = harness.editor();
  p.detectedKey.store(9);
  p.detectedMode.store(2);
  for (const auto& c : {
           Case{"a key without a tempo", 1, 0.0f, "HARMONY KEY READY | A MINOR", false},
           Case{"a key with a tempo", 1, 127.6f, "HARMONY KEY READY | A MINOR | 128 BPM", false},
           Case{"no clear key", 2, 120.0f, "DETECT FOUND NO CLEAR KEY | PLAY A LONGER MUSICAL SECTION", true},
       }) {
    p.musicLearnOutcome.store(c.outcome);
    p.overallBpm.store(c.overallBpm);
    p.musicLearnOutcomeCount.fetch_add(1);
    harness.tick();
    const auto notice = EditorTestAccess::pendingNotice(editor);
    EXPECT_EQ(notice.text.toStdString(), c.text) << c.name;
    EXPECT_EQ(notice.isError, c.isError) << c.name;
    EXPECT_EQ(notice.ticks, 119) << c.name;  // posted and counted down in the same tick
    harness.tick();
    EXPECT_EQ(EditorTestAccess::pendingNotice(editor).ticks, 118) << c.name << ": posted again";
  }
}

TEST(EditorTimer, AnOutcomeCountedBeforeTheEditorOpenedPostsNothing) {
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  p.musicLearnOutcome.store(1);
  p.musicLearnOutcomeCount.store(4);
  harness.open();
  harness.tick(3);
  EXPECT_EQ(EditorTestAccess::pendingNotice(harness.editor()).ticks, 0);
  // Reopened after another outcome: still nothing.
  harness.close();
  p.musicLearnOutcomeCount.store(5);
  harness.open();
  harness.tick();
  EXPECT_EQ(EditorTestAccess::pendingNotice(harness.editor()).ticks, 0);
}

TEST(EditorTimer, ChartLabelNamesTheMatchedRow) {
  EditorHarness harness(Host::plugin);
  auto& p = harness.processor();
  auto* label = harness.childAs<juce::Label>("chartMatchLabel");
  const auto row = corvane::analysis::chartProfiles()[3].id;
  p.referenceMatchIndex.store(3);
  p.referenceMatchConfidence.store(0.874f);
  harness.tick();
  EXPECT_EQ(label->getText().toStdString(), std::string(row) + "  87%");
  p.referenceMatchIndex.store(-1);
  harness.tick();
  EXPECT_EQ(label->getText().toStdString(), "");
}

// The levers read the raw parameter values; a value between two positions goes to the nearest,
// a half to the even one. Only a lever whose position changed asks for a repaint.
TEST(EditorTimer, LeversFollowTheirParametersHalvesToEvenAndRepaintOnlyWhenMoved) {
  struct Case {
    const char* lever;
    ParameterId id;
    float value;
    int position;
    bool lit;
  };
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  RepaintCensus census;
  for (const auto* lever : {"overdriveSwitch", "classicSwitch", "sideHarmonicsSwitch"})
    census.watch(lever, *harness.child(lever));
  for (const auto& c : {
           Case{"sideHarmonicsSwitch", ParameterId::sideHarmonics, 0.5f, 1, true},
           Case{"sideHarmonicsSwitch", ParameterId::sideHarmonics, 0.25f, 0, false},
           Case{"sideHarmonicsSwitch", ParameterId::sideHarmonics, 0.75f, 2, true},
           Case{"overdriveSwitch", ParameterId::overdriveMode, 1.5f, 2, true},
           Case{"overdriveSwitch", ParameterId::overdriveMode, 0.5f, 0, false},
           Case{"classicSwitch", ParameterId::classic, 2.5f, 2, true},
           Case{"classicSwitch", ParameterId::classic, 3.0f, 3, true},
       }) {
    p.parameterValues.pointer(c.id)->store(c.value);
    census.ticksWithRepaint.clear();
    harness.tick();
    census.endTick();
    auto* lever = harness.childAs<juce::Button>(c.lever);
    EXPECT_EQ(static_cast<int>(lever->getProperties()["threeWayPosition"]), c.position) << c.lever << " " << c.value;
    EXPECT_EQ(lever->getToggleState(), c.lit) << c.lever << " " << c.value;
    harness.tick();  // the same value again: no repaint
    census.endTick();
    EXPECT_LE(census.ticksWithRepaint[c.lever], 1) << c.lever << " " << c.value;
  }
}

TEST(EditorTimer, MeterTypeAndLevelsAreHandedOn) {
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  harness.setParameter("meter_type", 1.0f);
  p.inputMeterDb.store(-12.0f);
  p.outputMeterDb.store(-6.0f);
  harness.tick();
  for (const auto* name : {"inputMeter", "outputMeter"}) {
    auto* meter = harness.childAs<corvane::ui::MeterComponent>(name);
    ASSERT_NE(meter, nullptr) << name;
    EXPECT_EQ(meter->getMeterType(), 1) << name;
    EXPECT_EQ(meter->getTypeCaption(), "RMS") << name;
  }
  EXPECT_FLOAT_EQ(harness.childAs<corvane::ui::MeterComponent>("inputMeter")->getLevelDb(), -12.0f);
  EXPECT_FLOAT_EQ(harness.childAs<corvane::ui::MeterComponent>("outputMeter")->getLevelDb(), -6.0f);
  EXPECT_FLOAT_EQ(harness.childAs<corvane::ui::PeakMeterStrip>("inputPeakStrip")->getLevelDb(), -12.0f);
  EXPECT_FLOAT_EQ(harness.childAs<corvane::ui::PeakMeterStrip>("outputPeakStrip")->getLevelDb(), -6.0f);
}

TEST(EditorTimer, LiveOverlayCacheFollowsTempoKeyAndScaleAndALayoutClearsIt) {
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  auto& editor = harness.editor();
  EXPECT_EQ(EditorTestAccess::liveOverlayShown(editor), (LiveOverlayState{-1, -1, -1}));
  p.overallBpm.store(120.4f);
  p.overallBpmConfidence.store(0.8f);
  p.pitchReadout.keyTonic.store(9);
  harness.setParameter("scale", 2.0f);
  harness.tick();
  EXPECT_EQ(EditorTestAccess::liveOverlayShown(editor), (LiveOverlayState{120, 9, 2}));
  harness.setSize(900, 548);
  EXPECT_EQ(EditorTestAccess::liveOverlayShown(editor), std::nullopt);
  harness.tick();
  EXPECT_EQ(EditorTestAccess::liveOverlayShown(editor), (LiveOverlayState{120, 9, 2}));
}

TEST(EditorTimer, TheTrimAndGainKnobsGiveWayToTheSettingsPanel) {
  EditorHarness harness(Host::standalone);
  auto* panel = harness.child("settingsPanel");
  ASSERT_NE(panel, nullptr);
  harness.tick();
  EXPECT_TRUE(harness.child("inputTrimKnob")->isVisible());
  panel->setVisible(true);
  harness.tick();
  EXPECT_FALSE(harness.child("inputTrimKnob")->isVisible());
  EXPECT_FALSE(harness.child("outputGainKnob")->isVisible());
  auto& editor = harness.editor();
  for (int i = editor.getIndexOfChildComponent(panel) + 1; i < editor.getNumChildComponents(); ++i)
    EXPECT_TRUE(editor.getChildComponent(i)->isAlwaysOnTop() || !editor.getChildComponent(i)->isVisible())
        << editor.getChildComponent(i)->getName() << " is in front of the panel";
  panel->setVisible(false);
  harness.tick();
  EXPECT_TRUE(harness.child("inputTrimKnob")->isVisible());
  EXPECT_TRUE(harness.child("outputGainKnob")->isVisible());
}

//==================================================================================================
// Displays

// Repaint requests of one component, counted between two reads.
struct RepaintWatch {
  explicit RepaintWatch(juce::Component& component) : counter(new RepaintCounter(component)) {
    component.setCachedComponentImage(counter);  // the component owns it from here
    counter->requests = 0;
  }
  /** Whether anything asked for a repaint since the last call. */
  bool repainted() {
    const bool any = counter->requests > 0;
    counter->requests = 0;
    return any;
  }
  RepaintCounter* counter;
};

TEST(EditorTimerDisplays, WaveformColumnsAreCopiedOldestFirstAndRepaintedOnlyWhenTheyChange) {
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  auto* view = harness.childAs<corvane::ui::WaveformFeed>("waveformView");
  ASSERT_NE(view, nullptr);
  constexpr int kColumns = CorvaneMelodrixAudioProcessor::kWaveformColumns;
  // Column j holds -j/1000 .. +j/1000, except three that test the clamp and the ordering.
  for (std::size_t j = 0; j < kColumns; ++j) {
    p.waveformColumns.lowest[j].store(-static_cast<float>(j) / 1000.0f);
    p.waveformColumns.highest[j].store(static_cast<float>(j) / 1000.0f);
  }
  p.waveformColumns.lowest[0].store(-3.0f);   // beyond full scale
  p.waveformColumns.highest[1].store(-0.5f);  // low and high swapped
  p.waveformColumns.lowest[1].store(0.25f);
  p.waveformColumnIndex.store(100);  // the column written next: the oldest
  RepaintWatch watch(*view);

  // Beside the spectrum view the layout gives the waveform view no area: nothing to copy or show.
  ASSERT_TRUE(view->getBounds().isEmpty());
  harness.tick();
  EXPECT_FALSE(view->columnsValid);
  EXPECT_FALSE(watch.repainted());

  view->setBounds(0, 0, 480, 60);
  watch.repainted();
  harness.tick();
  EXPECT_TRUE(watch.repainted());
  EXPECT_TRUE(view->columnsValid);
  struct Case {
    std::size_t shown;
    float low;
    float high;
  };
  for (const auto& c : {Case{0, -0.1f, 0.1f}, Case{379, -0.479f, 0.479f}, Case{380, -1.0f, 0.0f},
                        Case{381, -0.5f, 0.25f}, Case{479, -0.099f, 0.099f}}) {
    EXPECT_FLOAT_EQ(view->columnLow[c.shown], c.low) << "column " << c.shown;
    EXPECT_FLOAT_EQ(view->columnHigh[c.shown], c.high) << "column " << c.shown;
  }

  for (int tick = 0; tick < 5; ++tick) {
    harness.tick();
    EXPECT_FALSE(watch.repainted()) << "unchanged columns repainted at tick " << tick;
  }
  // Any part of what the view shows changes its hash: a column, the file flag.
  p.waveformColumns.highest[200].store(0.9f);
  harness.tick();
  EXPECT_TRUE(watch.repainted()) << "a changed column";
  EXPECT_FLOAT_EQ(view->columnHigh[100], 0.9f);
  view->hasFile = true;
  harness.tick();
  EXPECT_TRUE(watch.repainted()) << "the file flag";
  harness.tick();
  EXPECT_FALSE(watch.repainted());
}

TEST(EditorTimerDisplays, ThePitchDisplayGetsTheReadoutsAndARepaintEveryTick) {
  EditorHarness harness(Host::plugin);
  auto& p = harness.processor();
  auto* display = harness.childAs<corvane::ui::PitchDisplay>("pitchDisplay");
  ASSERT_NE(display, nullptr);
  RepaintWatch watch(*display);
  p.pitchReadout.pitchHz.store(440.0f);
  p.pitchReadout.confidence.store(1.7f);
  p.appliedShiftReadout.store(-3.25f);
  p.overallBpm.store(128.4f);
  p.overallBpmConfidence.store(0.3f);
  p.detectedKey.store(9);
  p.detectedMode.store(2);
  p.keyConfidence.store(0.6f);

  float phase = display->phase;
  for (int tick = 0; tick < 4; ++tick) {
    harness.tick();
    EXPECT_TRUE(watch.repainted()) << "tick " << tick;
    EXPECT_NEAR(display->phase, phase + 0.12f, 1e-5f);
    phase = display->phase;
  }
  EXPECT_FLOAT_EQ(display->pitchHz, 440.0f);
  EXPECT_FLOAT_EQ(display->pitchConfidence, 1.0f);
  EXPECT_FLOAT_EQ(display->correctionCents, -3.25f);
  EXPECT_FLOAT_EQ(display->tempoBpm, 128.4f);
  EXPECT_FLOAT_EQ(display->tempoConfidence, 0.3f);
  EXPECT_EQ(display->keyText, "A minor");
  EXPECT_FLOAT_EQ(display->keyConfidence, 0.6f);

  // An analyser that lost the signal may publish NaN: the display gets 0, never a NaN to format.
  p.pitchReadout.pitchHz.store(std::numeric_limits<float>::quiet_NaN());
  p.appliedShiftReadout.store(std::numeric_limits<float>::infinity());
  p.overallBpm.store(std::numeric_limits<float>::quiet_NaN());
  harness.tick();
  EXPECT_EQ(display->pitchHz, 0.0f);
  EXPECT_EQ(display->correctionCents, 0.0f);
  EXPECT_EQ(display->tempoBpm, 0.0f);
}

//==================================================================================================
// Files

// Regression: the timer used to hand a played-out file capture to the plain finish, which takes a
// file capture without a reached end for one stopped early and drops what it measured.
TEST(EditorTimerFiles, AFileCaptureThatPlayedOutIsFinishedByTheNextTickNotDropped) {
  SilentFile silent(0.5, 48000.0);
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  ASSERT_TRUE(p.loadPlaybackFile(silent.file));
  EditorTestAccess::setImportedFile(harness.editor(), silent.file);
  p.beginPerformanceCapture();
  ASSERT_EQ(p.captureState.load(), 1);
  p.captureBeginRequest.store(false);  // the chain took the start, as its first block does

  harness.tick();
  EXPECT_FALSE(p.captureFinishRequest.load()) << "finished before the file's end";

  p.transportSource.setNextReadPosition(p.transportSource.getTotalLength());
  harness.tick();
  EXPECT_TRUE(p.captureFinishRequest.load()) << "the finish was not handed to the processor";
  EXPECT_TRUE(p.captureReachedEnd.load());
  EXPECT_EQ(p.captureState.load(), 1) << "the processor's timer completes the capture, not the editor";
}

TEST(EditorTimerFiles, TheTransportStripShowsPlayheadAndLengthOfTheImportedFile) {
  SilentFile silent(200.2, 8000.0);
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  p.prepareToPlay(48000.0, 512);
  ASSERT_TRUE(p.loadPlaybackFile(silent.file));
  auto* time = harness.childAs<juce::Label>("timeLabel");
  harness.tick();
  EXPECT_EQ(time->getText().toStdString(), "--:-- / --:--") << "no file imported: the strip is left alone";

  EditorTestAccess::setImportedFile(harness.editor(), silent.file);
  p.transportSource.setPosition(65.9);
  harness.tick();
  EXPECT_EQ(time->getText().toStdString(), "1:05 / 3:20");
  EXPECT_EQ(captionOf(harness, "playButton"), "PLAY");
  p.releaseResources();
}

TEST(EditorTimerFiles, TheWaveformPlayheadFollowsTheTransportFromAMillisecondOn) {
  SilentFile silent(20.0, 8000.0);
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  p.prepareToPlay(48000.0, 512);
  ASSERT_TRUE(p.loadPlaybackFile(silent.file));
  auto* view = harness.childAs<corvane::ui::WaveformFeed>("waveformView");
  ASSERT_NE(view, nullptr);
  EditorTestAccess::setImportedFile(harness.editor(), silent.file);
  harness.tick();
  EXPECT_DOUBLE_EQ(view->playheadPosition, 0.0);
  EXPECT_NEAR(view->playheadLength, 20.0, 1e-3);
  harness.tick();  // the stored playhead is in the hash: this tick repaints for it
  RepaintWatch watch(*view);

  struct Case {
    const char* name;
    double seconds;
    double shown;
    bool repainted;
  };
  for (const auto& c : {
           Case{"a jump", 12.5, 12.5, true},
           Case{"less than a millisecond later", 12.5004, 12.5, false},
           Case{"rewound", 0.0, 0.0, true},
       }) {
    p.transportSource.setPosition(c.seconds);
    harness.tick();
    EXPECT_NEAR(view->playheadPosition, c.shown, 1e-6) << c.name;
    EXPECT_NEAR(view->playheadLength, 20.0, 1e-3) << c.name;
    EXPECT_EQ(watch.repainted(), c.repainted) << c.name;
    harness.tick();
    watch.repainted();
  }
  p.releaseResources();
}

//==================================================================================================
// Idle cost

// With the processor idle, 300 ticks change nothing on screen but the status line, once, when the
// silence count turns it red, and the pitch display, the one view that animates on every tick.
TEST(EditorTimerIdle, IdleTicksRepaintOnlyWhatChanged) {
  for (const auto host : {Host::standalone, Host::plugin}) {
    EditorHarness harness(host);
    RepaintCensus census;
    for (const auto& [name, component] : EditorTestAccess::members(harness.editor()))
      if (component != nullptr && name != "faceplateComponent") census.watch(name, *component);
    for (int tick = 0; tick < 300; ++tick) {
      harness.tick();
      census.endTick();
    }
    const std::map<std::string, int> expected{{"pitchDisplay", 300}, {"statusLabel", 1}};
    EXPECT_EQ(census.ticksWithRepaint, expected) << (host == Host::standalone ? "standalone" : "plugin");
  }
}

}  // namespace
}  // namespace corvane::test
