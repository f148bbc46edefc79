// The editor's 33 ms timer over a real processor: the processor's published values are set
// directly, the ticks are stepped by hand, and what the window shows is read back by member name.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EditorHarness.h"

namespace corvane::test {
namespace {

using corvane::editor::StatusNotice;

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
  editor.showStatusNotice("PRESET SAVED", false);
  notice = EditorTestAccess::pendingNotice(editor);
  EXPECT_EQ(notice.text, "PRESET SAVED");
  EXPECT_FALSE(notice.isError);
  EXPECT_EQ(notice.ticks, 120);
}

}  // namespace
}  // namespace corvane::test
