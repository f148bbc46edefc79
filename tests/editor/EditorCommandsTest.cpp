// The editor's commands through its real buttons over a real processor: levers, Capture As, the
// de-esser bands, A|B and level match, the learn buttons, tips, undo and redo, and the keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/EditorHarness.h"

namespace corvane::test {
namespace {

// Counts a parameter's change gestures, as a host sees them.
class GestureCounter : private juce::AudioProcessorParameter::Listener {
 public:
  // Registration lasts exactly as long as the object, so the harness that owns the parameter has
  // to be declared before the counter: locals are destroyed in reverse order, and the destructor
  // still uses the parameter.
  explicit GestureCounter(juce::AudioProcessorParameter& watched) : parameter(watched) { parameter.addListener(this); }
  ~GestureCounter() override { parameter.removeListener(this); }
  // The parameter knows its listener by address. A copy would never have been registered, yet its
  // destructor would still try to remove itself.
  GestureCounter(const GestureCounter&) = delete;
  GestureCounter& operator=(const GestureCounter&) = delete;

  int begins = 0;
  int ends = 0;

 private:
  void parameterValueChanged(int, float) override {}
  // The conditional yields the member itself, so the increment lands on whichever counter was
  // picked. Separate counts let a test notice a gesture that was begun but never ended.
  void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

  juce::AudioProcessorParameter& parameter;
};

// Throws instead of returning null, so a mistyped id fails the test with the id in the message
// rather than crashing at the first use.
juce::RangedAudioParameter& parameterOf(EditorHarness& harness, const char* id) {
  auto* parameter = harness.processor().parameterState.getParameter(id);
  if (parameter == nullptr) throw std::invalid_argument(id);
  return *parameter;
}

// getValue() is normalised to 0..1; the conversion brings it back to the parameter's own units, so
// a test can compare against 8000 for a frequency or 3 for a lever position.
float plainValue(EditorHarness& harness, const char* id) {
  auto& parameter = parameterOf(harness, id);
  return parameter.convertFrom0to1(parameter.getValue());
}

//==================================================================================================
// Levers, Capture As and the de-esser bands

TEST(EditorCommands, EachLeverCyclesThroughItsPositionsAndWrapsToOffWithOneGesturePerClick) {
  struct Case {
    const char* lever;
    const char* parameter;
    std::vector<float> values;  // plain values after each click, the last back at Off
  };
  for (const auto& c : {
           Case{"overdriveSwitch", "overdrive_mode", {1.0f, 2.0f, 0.0f}},
           Case{"sideHarmonicsSwitch", "side_harmonics", {0.5f, 1.0f, 0.0f}},
           Case{"classicSwitch", "classic", {1.0f, 2.0f, 3.0f, 0.0f}},
       }) {
    // A new harness for each lever, so no click on one lever can colour the next case and the
    // gesture counter starts at zero.
    EditorHarness harness(Host::standalone);
    GestureCounter gestures(parameterOf(harness, c.parameter));
    auto* lever = harness.childAs<juce::Button>(c.lever);
    for (std::size_t click = 0; click < c.values.size(); ++click) {
      ASSERT_TRUE(harness.click(c.lever));
      // The position is an index, not the parameter's value. With three values, clicks 0, 1 and 2
      // give positions 1, 2 and 0; for side_harmonics position 1 goes with the value 0.5. The
      // four-value lever runs 1, 2, 3, 0.
      const auto position = static_cast<int>((click + 1) % c.values.size());
      EXPECT_FLOAT_EQ(plainValue(harness, c.parameter), c.values[click]) << c.lever << " click " << click + 1;
      EXPECT_EQ(static_cast<int>(lever->getProperties()["threeWayPosition"]), position) << c.lever;
      // The button counts as on in every position but Off, so a lever with three or four positions
      // still has a plain two-state toggle.
      EXPECT_EQ(lever->getToggleState(), position != 0) << c.lever << " click " << click + 1;
      // The next tick agrees with the click.
      harness.tick();
      EXPECT_EQ(static_cast<int>(lever->getProperties()["threeWayPosition"]), position) << c.lever;
    }
    // One begin and one end per click, the wrap back to Off included: 3 of each for a three-value
    // lever, 4 for classic.
    EXPECT_EQ(gestures.begins, static_cast<int>(c.values.size())) << c.lever;
    EXPECT_EQ(gestures.ends, static_cast<int>(c.values.size())) << c.lever;
  }
}

TEST(EditorCommands, CaptureAsWritesItsProfileInAGestureAndNoSelectionMeansVocal) {
  EditorHarness harness(Host::plugin);
  GestureCounter gestures(parameterOf(harness, "capture_source"));
  auto* combo = harness.childAs<juce::ComboBox>("captureSourceCombo");
  // Item ids are one above the parameter's values, so id 5 writes 4. The synchronous notification
  // runs the change handler before the call returns, which is why the value can be read on the
  // next line without a tick.
  combo->setSelectedId(5, juce::sendNotificationSync);
  EXPECT_FLOAT_EQ(plainValue(harness, "capture_source"), 4.0f);  // Snare
  // Id 0 is how a JUCE combo box says that nothing is selected. Subtracting one from it would give
  // -1; the expected value is 0, and the write still counts as a gesture of its own.
  combo->setSelectedId(0, juce::sendNotificationSync);
  EXPECT_FLOAT_EQ(plainValue(harness, "capture_source"), 0.0f);  // Vocal
  EXPECT_EQ(gestures.begins, 2);
  EXPECT_EQ(gestures.ends, 2);
}

TEST(EditorCommands, DeEsserBandsWriteTheirFrequencyWithoutAGestureAndLightAsARadioGroup) {
  struct Case {
    const char* button;
    float hz;
  };
  // One harness serves all three clicks, so each click after the first also has to put out the
  // button lit before it.
  EditorHarness harness(Host::standalone);
  GestureCounter gestures(parameterOf(harness, "deess_freq"));
  const std::vector<std::string> buttons{"deEss4kButton", "deEss6kButton", "deEss8kButton"};
  for (const auto& c :
       {Case{"deEss8kButton", 8000.0f}, Case{"deEss4kButton", 4000.0f}, Case{"deEss6kButton", 6000.0f}}) {
    ASSERT_TRUE(harness.click(c.button));
    // Read before the tick, so the click itself must have written the frequency; the lights are
    // compared only after the tick.
    EXPECT_FLOAT_EQ(plainValue(harness, "deess_freq"), c.hz) << c.button;
    harness.tick();
    for (const auto& name : buttons)
      EXPECT_EQ(harness.childAs<juce::Button>(name)->getToggleState(), name == c.button) << c.button << ": " << name;
  }
  EXPECT_EQ(gestures.begins, 0);
  EXPECT_EQ(gestures.ends, 0);
}

TEST(EditorCommands, CompareAndLevelMatchStoreTheirToggleStates) {
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  ASSERT_TRUE(harness.click("monitorOriginalButton"));
  EXPECT_TRUE(p.monitorOriginalRequested.load());
  ASSERT_TRUE(harness.click("levelMatchButton"));
  EXPECT_TRUE(p.gainMatchEnabled.load());
  // The toggle must still be on after a refresh of the editor, not just straight after the click.
  harness.tick();
  EXPECT_TRUE(harness.childAs<juce::Button>("monitorOriginalButton")->getToggleState());
  ASSERT_TRUE(harness.click("monitorOriginalButton"));
  ASSERT_TRUE(harness.click("levelMatchButton"));
  EXPECT_FALSE(p.monitorOriginalRequested.load());
  EXPECT_FALSE(p.gainMatchEnabled.load());
}

//==================================================================================================
// Learns

TEST(EditorCommands, VoiceLearnAndKeyTempoDetectCancelEachOtherAndASecondClickStops) {
  EditorHarness harness(Host::standalone);
  auto& p = harness.processor();
  ASSERT_TRUE(harness.click("voiceLearnButton"));
  // In these checks 1 is a running learn and 0 a stopped one.
  EXPECT_EQ(p.sourceLearnState.load(), 1);
  EXPECT_TRUE(p.sourceLearnAutoApply.load());

  ASSERT_TRUE(harness.click("detectButton"));
  EXPECT_EQ(p.sourceLearnState.load(), 0) << "the detect did not stop the voice learn";
  EXPECT_EQ(p.musicLearnState.load(), 1);
  // Equal generations together with the pending flag mark this run's result as one to be applied.
  // Once the run is cancelled the two numbers must differ, as checked further down.
  EXPECT_EQ(p.musicLearnApplyGeneration.load(), p.musicLearnGeneration.requested.load());
  EXPECT_TRUE(p.musicLearnResultPending.load());

  ASSERT_TRUE(harness.click("voiceLearnButton"));
  EXPECT_EQ(p.musicLearnState.load(), 0) << "the voice learn did not stop the detect";
  EXPECT_EQ(p.sourceLearnState.load(), 1);
  EXPECT_NE(p.musicLearnApplyGeneration.load(), p.musicLearnGeneration.requested.load())
      << "the cancelled detect's key could still be applied";

  ASSERT_TRUE(harness.click("voiceLearnButton"));
  EXPECT_EQ(p.sourceLearnState.load(), 0) << "a second click restarted the voice learn";

  // A running measuring-only key/tempo learn: the detect button stops it without starting another.
  ASSERT_TRUE(harness.click("musicLearnButton"));
  EXPECT_EQ(p.musicLearnState.load(), 1);
  EXPECT_FALSE(p.musicLearnResultPending.load());
  // Remembered so the next click can be measured as a difference: from 4, say, the counter must
  // read 5 afterwards, with the state back at 0.
  const int generation = p.musicLearnGeneration.requested.load();
  ASSERT_TRUE(harness.click("analyzerDetectButton"));
  EXPECT_EQ(p.musicLearnState.load(), 0);
  EXPECT_EQ(p.musicLearnGeneration.requested.load(), generation + 1) << "only the cancel counted";

  // A finished learn counts as stopped: the next click starts anew.
  p.musicLearnState.store(3);
  // The finished state was stored by hand, so no audio has to be analysed to get here.
  ASSERT_TRUE(harness.click("detectButton"));
  EXPECT_EQ(p.musicLearnState.load(), 1);
}

//==================================================================================================
// Tips

int tooltipWindowsIn(juce::Component& editor) {
  // Looks at direct children only; a tooltip window nested deeper would not be counted.
  int count = 0;
  for (auto* child : editor.getChildren())
    if (dynamic_cast<juce::TooltipWindow*>(child) != nullptr) ++count;
  return count;
}

TEST(EditorCommands, TipsOnTwiceLeaveOneTooltipWindowAndOffWithNoneDoesNothing) {
  EditorHarness harness(Host::plugin);
  auto& editor = harness.editor();
  auto* tips = harness.childAs<juce::Button>("tipsButton");
  EXPECT_EQ(tooltipWindowsIn(editor), 0) << "tips start off";

  // Sets the state silently and then calls the handler directly, because a real click would flip
  // the toggle to on and never reach the case of switching off with no window.
  tips->setToggleState(false, juce::dontSendNotification);
  tips->onClick();  // off with none: nothing
  EXPECT_EQ(tooltipWindowsIn(editor), 0);

  ASSERT_TRUE(harness.click("tipsButton"));
  // The direct call below stands for "on again" only if the toggle is really on at this point.
  ASSERT_TRUE(tips->getToggleState());
  tips->onClick();  // on again while on
  EXPECT_EQ(tooltipWindowsIn(editor), 1);
  auto* window = harness.childAs<juce::TooltipWindow>("tooltipWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isAlwaysOnTop());

  // The window pointer taken above must not be used after this click, which removes the window;
  // the check below looks it up by name again.
  ASSERT_TRUE(harness.click("tipsButton"));
  EXPECT_EQ(tooltipWindowsIn(editor), 0);
  EXPECT_EQ(harness.child("tooltipWindow"), nullptr);

  // A new editor starts with tips off.
  harness.open();
  // Looked up afresh, since the earlier editor reference and tips pointer belong to the editor
  // that was replaced.
  EXPECT_FALSE(harness.childAs<juce::Button>("tipsButton")->getToggleState());
  EXPECT_EQ(tooltipWindowsIn(harness.editor()), 0);
}

//==================================================================================================
// Undo and redo

bool enabled(EditorHarness& harness, const char* member) { return harness.child(member)->isEnabled(); }

// Ticks after each change so that every call becomes one separate step in the history; the undo
// tests count on that.
void moveKnob(EditorHarness& harness, float value) {
  harness.setParameter("deess_amount", value);
  harness.tick();
}

TEST(EditorUndo, ElevenMovesAllowTenUndosWithTheButtonsFollowingTheQueues) {
  EditorHarness harness(Host::standalone);
  harness.tick();
  EXPECT_FALSE(enabled(harness, "undoButton"));
  EXPECT_FALSE(enabled(harness, "redoButton"));
  // Leaves the values 5, 10 and so on up to 55, each different, so the value alone tells which
  // step an undo reached.
  for (int move = 1; move <= 11; ++move) moveKnob(harness, static_cast<float>(move * 5));
  EXPECT_TRUE(enabled(harness, "undoButton"));
  EXPECT_FALSE(enabled(harness, "redoButton"));

  for (int undo = 1; undo <= 10; ++undo) {
    ASSERT_TRUE(enabled(harness, "undoButton")) << "undo " << undo;
    ASSERT_TRUE(harness.click("undoButton"));
    harness.tick();
    // Undo 1 goes from 55 to 50 and undo 10 ends at 5, the value after the first move.
    EXPECT_FLOAT_EQ(plainValue(harness, "deess_amount"), static_cast<float>((11 - undo) * 5)) << "undo " << undo;
    EXPECT_TRUE(enabled(harness, "redoButton"));
  }
  // Eleven moves make twelve states counting the start, but ten undos reach only eleven of them,
  // so the oldest is out of reach.
  EXPECT_FALSE(enabled(harness, "undoButton")) << "the state before the first move should be gone";
  EXPECT_FLOAT_EQ(plainValue(harness, "deess_amount"), 5.0f);

  // A new move after undoing empties the redo queue.
  ASSERT_TRUE(harness.click("redoButton"));
  harness.tick();
  EXPECT_FLOAT_EQ(plainValue(harness, "deess_amount"), 10.0f);
  // 42 is not a multiple of 5, so it cannot be mistaken for one of the earlier moves. Redo steps
  // were still waiting when it was made.
  moveKnob(harness, 42.0f);
  EXPECT_FALSE(enabled(harness, "redoButton"));
  EXPECT_TRUE(enabled(harness, "undoButton"));
}

TEST(EditorUndo, TheHistorySurvivesClosingAndReopeningTheEditor) {
  EditorHarness harness(Host::plugin);
  harness.tick();
  moveKnob(harness, 20.0f);
  moveKnob(harness, 30.0f);
  harness.close();
  harness.open();
  // Read with no tick from the test itself, so opening alone must bring the button up to date.
  EXPECT_TRUE(enabled(harness, "undoButton")) << "the new editor's first tick shows the kept history";
  ASSERT_TRUE(harness.click("undoButton"));
  harness.tick();
  EXPECT_FLOAT_EQ(plainValue(harness, "deess_amount"), 20.0f);
  EXPECT_TRUE(enabled(harness, "redoButton"));
}

TEST(EditorUndo, KeysUndoAndRedoUnlessAModalWindowIsUp) {
  EditorHarness harness(Host::standalone);
  auto& editor = harness.editor();
  harness.tick();
  moveKnob(harness, 20.0f);
  moveKnob(harness, 30.0f);
  // commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so the test holds on each.
  const juce::KeyPress ctrlZ('z', juce::ModifierKeys::commandModifier, 0);
  const juce::KeyPress ctrlShiftZ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
  const juce::KeyPress ctrlY('y', juce::ModifierKeys::commandModifier, 0);

  EXPECT_TRUE(editor.keyPressed(ctrlZ));
  harness.tick();
  EXPECT_FLOAT_EQ(plainValue(harness, "deess_amount"), 20.0f);
  EXPECT_TRUE(editor.keyPressed(ctrlShiftZ));
  harness.tick();
  EXPECT_FLOAT_EQ(plainValue(harness, "deess_amount"), 30.0f);
  // Undo and redo follow each other with no tick between, from 30 to 20 and back, so the redo step
  // must be there as soon as the undo returns.
  EXPECT_TRUE(editor.keyPressed(ctrlZ));
  EXPECT_TRUE(editor.keyPressed(ctrlY));
  harness.tick();
  EXPECT_FLOAT_EQ(plainValue(harness, "deess_amount"), 30.0f);
  // Returning false leaves the key for other components to handle.
  EXPECT_FALSE(editor.keyPressed(juce::KeyPress('z', juce::ModifierKeys(), 0))) << "a plain Z is not the editor's";

  juce::Component modal;
  // Modal without taking the keyboard focus; being modal is enough for the editor to turn the keys
  // down.
  modal.enterModalState(false);
  EXPECT_FALSE(editor.keyPressed(ctrlZ));
  // The tick gives a wrongly accepted undo the chance to show in the value before it is compared.
  harness.tick();
  EXPECT_FLOAT_EQ(plainValue(harness, "deess_amount"), 30.0f) << "undone behind a modal window";
  // Ends the modal state before the component goes out of scope.
  modal.exitModalState(0);
}

}  // namespace
}  // namespace corvane::test
