// The editor's preset list over a real processor and the user's preset folder in a fresh HOME: what
// the list shows and selects, loading, saving, save as, stepping, the factory presets and the
// failures that must change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "processor/FactoryPresets.h"
#include "session/PresetStore.h"
#include "tests/processor/StateTestSupport.h"
#include "tests/support/EditorFileTestAccess.h"
#include "tests/support/EditorHarness.h"
#include "tests/support/ScopedHome.h"

namespace corvane::test {
namespace {

using Access = EditorTestAccess;

const juce::String kSaveAs = juce::String::fromUTF8("SAVE AS\xe2\x80\xa6");

/** The list as its rows read: item texts, "-" for a separator. */
juce::StringArray rowsOf(juce::ComboBox& combo) {
  juce::StringArray rows;
  for (juce::PopupMenu::MenuItemIterator it(*combo.getRootMenu()); it.next();)
    rows.add(it.getItem().isSeparator ? juce::String("-") : it.getItem().text);
  return rows;
}

/** The open alert window titled so, or null; alerts open asynchronously. */
juce::AlertWindow* alertTitled(const juce::String& title) {
  EditorHarness::pumpMessages(50);
  for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
    if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
      if (alert->getName() == title) return alert;
  return nullptr;
}

/** Presses the alert's button captioned so and lets its callback run. */
void press(juce::AlertWindow& alert, const juce::String& caption) {
  for (auto* child : alert.getChildren())
    if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == caption) {
      button->triggerClick();
      EditorHarness::pumpMessages(50);
      return;
    }
  ADD_FAILURE() << "no button " << caption;
}

void dismissAlerts() {
  for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
    if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
      alert->exitModalState(0);
  EditorHarness::pumpMessages(50);
}

/** The parameters whose values differ (beyond float rounding), as "id: a vs b"; empty when none do. */
std::string differences(const std::map<std::string, float>& a, const std::map<std::string, float>& b) {
  std::string text;
  for (const auto& [id, value] : a)
    if (b.count(id) == 0 || std::abs(b.at(id) - value) > 1e-4f * std::max(1.0f, std::abs(value)))
      text += id + ": " + std::to_string(value) + " vs " + (b.count(id) ? std::to_string(b.at(id)) : "none") + "; ";
  return text;
}

class EditorPresets : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home.presetFolder().createDirectory()); }
  void TearDown() override {
    dismissAlerts();
    harness.close();
  }

  CorvaneMelodrixAudioProcessorEditor& editor() { return harness.editor(); }
  juce::ComboBox& combo() { return *harness.childAs<juce::ComboBox>("presetCombo"); }
  CorvaneMelodrixAudioProcessor& processor() { return harness.processor(); }
  /** Chooses a list item as the user does: the change action runs at once. */
  void choose(int id) { combo().setSelectedId(id, juce::sendNotificationSync); }
  juce::File presetFile(const juce::String& name) { return home.presetFolder().getChildFile(name); }
  juce::File writeState(const juce::String& name) {
    auto file = presetFile(name);
    const auto bytes = save(processor());
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    return file;
  }
  juce::File writeBytes(const juce::String& name, const char* text) {
    auto file = presetFile(name);
    EXPECT_TRUE(file.replaceWithText(text));
    return file;
  }
  /** Reopens the editor so that its constructor lists the folder again. */
  void reopen() {
    harness.close();
    harness.open();
  }
  juce::MemoryBlock fileBytes(const juce::File& file) {
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes));
    return bytes;
  }

  ScopedHome home;
  EditorHarness harness{Host::standalone};
};

TEST_F(EditorPresets, EmptyFolderListsTheFactoryPresetsAndSelectsDefaultAtDefaults) {
  ASSERT_TRUE(home.presetFolder().deleteRecursively());
  editor();
  EXPECT_TRUE(home.presetFolder().isDirectory());
  EXPECT_EQ(rowsOf(combo()).joinIntoString("|"), "DEFAULT|MIDI MP3 Clean Up|Noxley Master|-|SAVE|" + kSaveAs);
  EXPECT_EQ(combo().getSelectedId(), 1);

  harness.setParameter("amount", 1.0f);
  reopen();
  EXPECT_EQ(combo().getSelectedId(), 0);
  EXPECT_EQ(combo().getText(), "");
}

TEST_F(EditorPresets, ListsThisEditionsFilesByPathIgnoringCase) {
  home.presetFolder().createDirectory();
  for (const char* name : {"b.cvpreset", "QRV - Bright.cvpreset", "PWX - Bright.cvpreset", "qrv - Bright.cvpreset",
                           "Bright.cvpreset", "A.cvpreset"})
    writeState(name);
  reopen();
  EXPECT_EQ(rowsOf(combo()).joinIntoString("|"),
            "DEFAULT|MIDI MP3 Clean Up|Noxley Master|-|A|b|Bright|PWX - Bright|qrv - Bright|-|SAVE|" + kSaveAs);
}

TEST_F(EditorPresets, SaveWritesExactlyTheProcessorsStateAndSelectsTheFile) {
  editor();
  harness.setParameter("deess_freq", 8000.0f);
  Access::choosePresetSaveTarget(editor(), presetFile("Lead.wav"));
  const auto saved = presetFile("Lead.cvpreset");
  EXPECT_EQ(fileBytes(saved), save(processor()));
  EXPECT_EQ(Access::currentPresetFile(editor()), saved);
  EXPECT_EQ(combo().getText(), "Lead");
  EXPECT_EQ(Access::lastNotice(editor()), std::make_pair(juce::String("PRESET SAVED | Lead"), false));

  // SAVE writes over the current file and keeps it selected.
  harness.setParameter("deess_freq", 4000.0f);
  choose(100000);
  EXPECT_EQ(fileBytes(saved), save(processor()));
  EXPECT_EQ(combo().getText(), "Lead");
  EXPECT_FALSE(Access::fileChooserOpen(editor()));
}

TEST_F(EditorPresets, SaveWithoutACurrentFileOpensTheSaveChooserAsSaveAsDoes) {
  for (const int id : {100000, 100001}) {
    reopen();
    choose(id);
    EXPECT_TRUE(Access::fileChooserOpen(editor())) << id;
    EXPECT_EQ(combo().getSelectedId(), 1) << "the list goes back to the preset it showed";
  }
}

TEST_F(EditorPresets, RenamedSaveOverAnExistingPresetAsksFirst) {
  editor();
  const auto existing = writeBytes("Take.cvpreset", "the user's take");
  harness.setParameter("amount", 50.0f);

  Access::choosePresetSaveTarget(editor(), presetFile("Take.wav"));
  auto* alert = alertTitled("Replace preset?");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(existing.loadFileAsString(), "the user's take");
  press(*alert, "Cancel");
  EXPECT_EQ(existing.loadFileAsString(), "the user's take");
  EXPECT_EQ(Access::currentPresetFile(editor()), juce::File());

  Access::choosePresetSaveTarget(editor(), presetFile("Take.wav"));
  alert = alertTitled("Replace preset?");
  ASSERT_NE(alert, nullptr);
  press(*alert, "Replace");
  EXPECT_EQ(fileBytes(existing), save(processor()));
  EXPECT_EQ(combo().getText(), "Take");
  EXPECT_FALSE(presetFile("Take.wav").exists());
}

TEST_F(EditorPresets, LoadRestoresTheFileAndKeepsItSelected) {
  harness.setParameter("deess_freq", 8000.0f);
  harness.setParameter("side_harmonics", 0.5f);
  writeState("Lead.cvpreset");
  const auto saved = parameterSnapshot(processor());
  FactoryPresets::applyDefault(processor());
  reopen();
  choose(1000);
  EXPECT_EQ(differences(parameterSnapshot(processor()), saved), "");
  EXPECT_EQ(combo().getSelectedId(), 1000);
  EXPECT_EQ(Access::currentPresetFile(editor()), presetFile("Lead.cvpreset"));
  EXPECT_EQ(Access::lastNotice(editor()), std::make_pair(juce::String("PRESET LOADED | Lead"), false));
}

// A preset of an older version: its root and version 0 migrate exactly as the processor's own load
// migrates them.
TEST_F(EditorPresets, OlderVersionsPresetLoadsThroughTheListAsTheStateLoadMigratesIt) {
  const std::string legacy =
      "<ELVARA_VOCAL_STATE>"
      "<PARAM id=\"deess_enable\" value=\"0\"/><PARAM id=\"deess_amount\" value=\"40\"/>"
      "<PARAM id=\"glue_enable\" value=\"1\"/><PARAM id=\"glue_amount\" value=\"30\"/>"
      "<PARAM id=\"capture_mode\" value=\"0\"/><PARAM id=\"output_ceiling\" value=\"-2\"/>"
      "<PARAM id=\"transpose\" value=\"3\"/></ELVARA_VOCAL_STATE>";
  const auto bytes = containerAroundDocument(legacy);
  home.presetFolder().createDirectory();
  ASSERT_TRUE(presetFile("Old.cvpreset").replaceWithData(bytes.data(), bytes.size()));
  CorvaneMelodrixAudioProcessor reference;
  load(reference, bytes);

  reopen();
  choose(1000);
  EXPECT_EQ(differences(parameterSnapshot(processor()), parameterSnapshot(reference)), "");
  EXPECT_EQ(valueOf(processor(), "deess_amount"), 0.0f) << "the old switch gated its amount";
  EXPECT_EQ(valueOf(processor(), "glue_amount"), 30.0f);
  EXPECT_EQ(Access::lastNotice(editor()).first, "PRESET LOADED | Old");
}

// Bytes that are no state used to be reported loaded after the load had already ended the capture
// result and the mastering profile.
TEST_F(EditorPresets, InvalidBytesFailWithoutTouchingTheCaptureResultOrProfile) {
  home.presetFolder().createDirectory();
  writeBytes("Garbage.cvpreset", "no state at all");
  const std::string otherRoot = "<OTHER_STATE><PARAM id=\"amount\" value=\"5\"/></OTHER_STATE>";
  const auto foreign = containerAroundDocument(otherRoot);
  ASSERT_TRUE(presetFile("Other.cvpreset").replaceWithData(foreign.data(), foreign.size()));
  writeBytes("Empty.cvpreset", "");
  reopen();
  choose(3);  // Noxley Master: a capture result and a mastering profile in place
  const auto before = parameterSnapshot(processor());

  const struct {
    int id;
    const char* name;
  } files[] = {{1000, "Empty.cvpreset"}, {1001, "Garbage.cvpreset"}, {1002, "Other.cvpreset"}};
  for (const auto& [id, name] : files) {
    choose(id);
    EXPECT_TRUE(processor().masteringProfileActive.load()) << name;
    EXPECT_EQ(processor().captureState.load(), 2) << name;
    EXPECT_EQ(differences(parameterSnapshot(processor()), before), "") << name;
    EXPECT_EQ(combo().getSelectedId(), 3) << name;
    EXPECT_EQ(Access::lastNotice(editor()), std::make_pair("PRESET LOAD FAILED | " + juce::String(name), true));
    EXPECT_NE(alertTitled("Preset failed"), nullptr) << name;
    dismissAlerts();
  }
}

// The list offers no FIFO or oversized file, but a listed file may be replaced by one before it is
// chosen: the load still fails at once and changes nothing.
TEST_F(EditorPresets, FileSwappedForAFifoOrOversizedFileAfterListingFailsAtOnce) {
  home.presetFolder().createDirectory();
  writeState("Fifo.cvpreset");
  writeState("Huge.cvpreset");
  reopen();
  choose(2);  // lists the folder again: the swap comes after it
  ASSERT_EQ(combo().getItemText(combo().indexOfItemId(1000)), "Fifo");
  ASSERT_EQ(combo().getItemText(combo().indexOfItemId(1001)), "Huge");
  ASSERT_TRUE(presetFile("Fifo.cvpreset").deleteFile());
  ASSERT_EQ(::mkfifo(presetFile("Fifo.cvpreset").getFullPathName().toRawUTF8(), 0600), 0);
  auto bytes = save(processor());
  // A valid state padded past the limit: only its size refuses it.
  juce::MemoryBlock oversized(bytes);
  oversized.setSize(static_cast<std::size_t>(corvane::session::PresetStore::kMaxPresetBytes) + 1, true);
  ASSERT_TRUE(presetFile("Huge.cvpreset").replaceWithData(oversized.getData(), oversized.getSize()));
  const auto before = parameterSnapshot(processor());
  for (const int id : {1000, 1001}) {
    choose(id);  // a FIFO would block here for good
    EXPECT_EQ(differences(parameterSnapshot(processor()), before), "");
    EXPECT_EQ(combo().getSelectedId(), 2);
    EXPECT_TRUE(Access::lastNotice(editor()).second);
    EXPECT_NE(alertTitled("Preset failed"), nullptr);
    dismissAlerts();
  }
  // Listed afresh, neither is offered any more.
  reopen();
  EXPECT_EQ(rowsOf(combo()).joinIntoString("|"), "DEFAULT|MIDI MP3 Clean Up|Noxley Master|-|SAVE|" + kSaveAs);
}

// "Save failed" said only "Could not write": the box now names the cause, and the preset, the
// notice and the list stay as they were.
TEST_F(EditorPresets, SaveFailedBoxSaysWhyTheFolderRefusedTheFile) {
  Access::choosePresetSaveTarget(editor(), presetFile("Lead.cvpreset"));
  ASSERT_EQ(Access::currentPresetFile(editor()), presetFile("Lead.cvpreset"));
  // The preset folder's place taken by a file: something a user can do by accident, and which
  // refuses the save whoever runs it.
  ASSERT_TRUE(home.presetFolder().deleteRecursively());
  ASSERT_TRUE(home.presetFolder().replaceWithText("not a folder"));
  choose(100000);
  EXPECT_EQ(Access::lastNotice(editor()), std::make_pair(juce::String("PRESET SAVE FAILED | Lead.cvpreset"), true));
  auto* alert = alertTitled("Save failed");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(corvane::test::alertMessage(*alert),
            "Could not write \"Lead.cvpreset\": the preset folder is not a folder.");
  EXPECT_EQ(Access::currentPresetFile(editor()), presetFile("Lead.cvpreset"));
  EXPECT_EQ(home.presetFolder().loadFileAsString(), "not a folder");
}

TEST_F(EditorPresets, SteppingWrapsOverPresetsAndFiles) {
  home.presetFolder().createDirectory();
  writeState("A.cvpreset");
  writeState("B.cvpreset");
  reopen();
  const struct {
    const char* button;
    int selected;
  } steps[] = {{"presetNextButton", 2},    {"presetNextButton", 3}, {"presetNextButton", 1000},
               {"presetNextButton", 1001}, {"presetNextButton", 1}, {"presetPrevButton", 1001},
               {"presetPrevButton", 1000}, {"presetPrevButton", 3}};
  for (const auto& step : steps) {
    ASSERT_TRUE(harness.click(step.button));
    EXPECT_EQ(combo().getSelectedId(), step.selected) << step.button;
  }
  EXPECT_EQ(Access::lastNotice(editor()).first, "NOXLEY MASTER READY | FULL MIX | MP3 320 BOUNCE SAFE");

  presetFile("A.cvpreset").deleteFile();
  presetFile("B.cvpreset").deleteFile();
  reopen();
  ASSERT_TRUE(harness.click("presetPrevButton"));
  EXPECT_EQ(combo().getSelectedId(), 3) << "back from DEFAULT without files";
}

TEST_F(EditorPresets, FactoryPresetsNoticesSelectionAndExportChoice) {
  const struct {
    int id;
    const char* notice;
  } presets[] = {{2, "PRESET LOADED | MIDI MP3 Clean Up"},
                 {3, "NOXLEY MASTER READY | FULL MIX | MP3 320 BOUNCE SAFE"},
                 {1, "DEFAULT PRESET RESTORED"}};
  writeState("Lead.cvpreset");
  reopen();
  choose(1000);
  for (const auto& preset : presets) {
    choose(preset.id);
    EXPECT_EQ(Access::lastNotice(editor()), std::make_pair(juce::String(preset.notice), false));
    EXPECT_EQ(combo().getSelectedId(), preset.id);
    EXPECT_EQ(Access::currentPresetFile(editor()), juce::File());
  }
  EXPECT_EQ(Access::exportFormatChoice(editor()), 3);
}

TEST(EditorPresetsPlugin, NoxleyMasterLeavesAPluginHostsExportChoiceAlone) {
  ScopedHome home;
  EditorHarness harness{Host::plugin};
  const int before = Access::exportFormatChoice(harness.editor());
  harness.childAs<juce::ComboBox>("presetCombo")->setSelectedId(3, juce::sendNotificationSync);
  EXPECT_TRUE(harness.processor().masteringProfileActive.load());
  EXPECT_EQ(Access::exportFormatChoice(harness.editor()), before);
  harness.close();
}

// The timer records the history once per tick: reset to defaults and each factory preset, however
// many values they write, are one step, which one undo takes back and one redo brings again.
TEST_F(EditorPresets, ResetAndEachFactoryPresetIsOneUndoStep) {
  editor();
  for (const int id : {1, 2, 3}) {
    harness.setParameter("amount", 37.0f);
    harness.tick();
    const auto moved = parameterSnapshot(processor());
    choose(id);
    harness.tick();
    const auto chosen = parameterSnapshot(processor());
    ASSERT_NE(differences(chosen, moved), "") << id;
    ASSERT_TRUE(processor().editHistory.canUndo()) << id;
    processor().editHistory.undo(processor().parameterState);
    harness.tick();
    EXPECT_EQ(differences(parameterSnapshot(processor()), moved), "") << id;
    processor().editHistory.redo(processor().parameterState);
    harness.tick();
    EXPECT_EQ(differences(parameterSnapshot(processor()), chosen), "") << id;
  }
}

}  // namespace
}  // namespace corvane::test
