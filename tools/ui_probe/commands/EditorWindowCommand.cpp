// ui_probe editor-window HOST SECONDS ID MEMBER: the live editor in a real window at the screen's
// top-left for SECONDS, its timer running, for a script to drive with real mouse and key events.
// Prints MEMBER's centre on the screen, the parameter ID's plain value and the edit history's
// queue lengths, then `ready=true`; afterwards a `value=` or `history=UNDO,REDO` line whenever
// either changes.
#include <cstdio>
#include <string>

#include "tests/ui/DesktopMouse.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/ui_probe/EditorSetup.h"

namespace corvane::probe {
namespace {

extern const Command kEditorWindow;

std::string historyText(const CorvaneMelodrixAudioProcessor& processor) {
  return std::to_string(processor.editHistory.undoCount()) + "," + std::to_string(processor.editHistory.redoCount());
}

int runEditorWindow(const Arguments& args) {
  if (args.size() != 4) return usageError(kEditorWindow, "A host, a duration, a parameter id and a member are needed.");
  test::Host host{};
  if (!test::parseHost(args[0], host)) return usageError(kEditorWindow, "The host is standalone or plugin.");
  double seconds = 0.0;
  if (!parseDouble(args[1], seconds) || seconds <= 0.0 || seconds > 300.0)
    return usageError(kEditorWindow, "The duration is 0 to 300 seconds.");

  test::EditorHarness harness(host);
  auto& editor = harness.open();
  auto* parameter = harness.processor().parameterState.getParameter(args[2]);
  if (parameter == nullptr) return usageError(kEditorWindow, "No such parameter.");
  auto* member = harness.child(args[3]);
  if (member == nullptr) return usageError(kEditorWindow, "No such member.");

  ui::test::ignoreXErrors();
  editor.setTopLeftPosition(0, 0);
  editor.addToDesktop(0);
  editor.setVisible(true);
  editor.toFront(true);
  test::EditorHarness::pumpMessages(300);

  const auto plain = [parameter] { return parameter->convertFrom0to1(parameter->getValue()); };
  const auto centre = member->getScreenBounds().getCentre();
  print(args[3], std::to_string(centre.x) + "," + std::to_string(centre.y));
  float value = plain();
  auto history = historyText(harness.processor());
  print("value", static_cast<double>(value));
  print("history", history);
  print("ready", true);
  std::fflush(stdout);

  const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
  while (juce::Time::getMillisecondCounterHiRes() < end) {
    test::EditorHarness::pumpMessages(20);
    if (const float now = plain(); now != value) {
      value = now;
      print("value", static_cast<double>(value));
    }
    if (auto now = historyText(harness.processor()); now != history) {
      history = now;
      print("history", history);
    }
    std::fflush(stdout);
  }
  editor.removeFromDesktop();
  return 0;
}

const Command kEditorWindow{"editor-window", "standalone|plugin SECONDS ID MEMBER",
                            "the live editor in a window at the top-left, reporting a parameter and the edit history",
                            runEditorWindow};
const Registrar registrar{kEditorWindow};

}  // namespace
}  // namespace corvane::probe
