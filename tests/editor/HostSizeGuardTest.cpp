// A plug-in host that sets the editor's size without asking its size check first (Linux hosts
// resize their window, then tell the view) gets the nearest size the size rule gives.
#include "editor/HostSizeGuard.h"

#include <gtest/gtest.h>

namespace corvane::editor {
namespace {

using Rect = juce::Rectangle<int>;

// The plug-in editor's rule: 900 to 1440 wide at 1024 : 577.
struct PluginRule : EditorSizeConstrainer {
  PluginRule() { setLimits(900, 1440, 1024.0 / 577.0); }
};

// From 1024 x 577; by hand: 700 x 1024/577 = 1242.3, 1200 x 577/1024 = 676.2.
TEST(HostSizeGuard, TheCorrectedSizeFollowsWhatTheHostChanged) {
  PluginRule constrainer;
  const struct {
    const char* what;
    Rect proposed, expected;
  } cases[] = {
      {"beyond the largest", {0, 0, 1800, 1116}, {0, 0, 1440, 811}},
      {"below the smallest", {0, 0, 700, 400}, {0, 0, 900, 507}},
      {"off the ratio, both changed: the width leads", {0, 0, 1200, 600}, {0, 0, 1200, 676}},
      {"the width alone", {0, 0, 1200, 577}, {0, 0, 1200, 676}},
      {"the height alone", {0, 0, 1024, 700}, {0, 0, 1242, 700}},
      {"a size of the rule stays", {0, 0, 1440, 811}, {0, 0, 1440, 811}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostSizeGuard::correctedSize(constrainer, {0, 0, 1024, 577}, c.proposed), c.expected) << c.what;
}

// Regression: the VST3 wrapper passed a host's window size straight to the editor, which then drew
// at 1800 x 1116, beyond its largest size and off its ratio.
TEST(HostSizeGuard, AnEditorSizedUnaskedByItsParentTakesTheRulesSize) {
  PluginRule constrainer;
  const struct {
    Rect set, expected;
  } cases[] = {{{0, 0, 1800, 1116}, {0, 0, 1440, 811}}, {{0, 0, 700, 400}, {0, 0, 900, 507}}};
  for (const auto& c : cases) {
    juce::Component parent;
    juce::Component editor;
    editor.setSize(1024, 577);
    parent.addAndMakeVisible(editor);
    const HostSizeGuard guard(editor, constrainer);
    editor.setBounds(c.set);  // as the wrapper does when the host's window changes
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(editor.getBounds(), c.expected) << c.set.toString();
  }
}

// The editor's own resizes (the resize corner, the standalone window) are no host's: untouched.
TEST(HostSizeGuard, AnEditorWithoutAParentIsLeftAlone) {
  PluginRule constrainer;
  juce::Component editor;
  editor.setSize(1024, 577);
  const HostSizeGuard guard(editor, constrainer);
  editor.setSize(1800, 1116);
  juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
  EXPECT_EQ(editor.getBounds(), Rect(0, 0, 1800, 1116));
}

}  // namespace
}  // namespace corvane::editor
