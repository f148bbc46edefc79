// Editors opened and closed over one processor with everything an editor can hold alive at once:
// the settings panel open on each page, tips on with their window, an imported file with its
// transport. Run under AddressSanitizer (scripts/sanitize address), where a dangling pointer or a
// leak between the editor, its panel, the tooltip window and the file side shows.
#include <gtest/gtest.h>

#include "editor/SettingsPanel.h"
#include "tests/editor/ToneFile.h"
#include "tests/support/EditorFileTestAccess.h"
#include "tests/support/EditorHarness.h"

namespace corvane::test {
namespace {

TEST(EditorCycles, TwentyOpenCloseCyclesWithThePanelOnEachPageTipsOnAndAFileImported) {
  ExportTestFolder folder;
  const auto file = makeToneFile(folder, "cycle take.wav", 0.5);

  EditorHarness harness(Host::standalone);
  using Page = CorvaneMelodrixAudioProcessorEditor::SettingsPanel::Page;
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    auto& editor = harness.open();
    EditorFileTestAccess::importChosenFile(editor, file);
    ASSERT_EQ(EditorFileTestAccess::importedFile(editor), file);
    ASSERT_TRUE(harness.click("tipsButton"));
    ASSERT_NE(harness.child("tooltipWindow"), nullptr);
    auto& panel = EditorTestAccess::settingsPanel(editor);
    panel.showPage(static_cast<Page>(cycle % 3));
    editor.showSettingsMenu();
    ASSERT_TRUE(panel.isVisible());
    harness.setSize(cycle % 2 == 0 ? 900 : 1440, cycle % 2 == 0 ? 548 : 876);
    harness.tick(5);
    (void)harness.snapshot();
    harness.close();
  }
  EXPECT_TRUE(harness.processor().fileLoaded.load()) << "the file outlives its editors";
}

}  // namespace
}  // namespace corvane::test
