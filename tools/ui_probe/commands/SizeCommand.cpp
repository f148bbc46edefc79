// ui_probe size HOST [W H]: the editor's size after a host (or the resize corner) asks for W x H,
// with the limits and the ratio of its constrainer.
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/ui_probe/EditorSetup.h"

namespace corvane::probe {
namespace {

extern const Command kSize;

int runSize(const Arguments& args) {
  EditorSetup setup;
  std::string error;
  if (!setup.parse(args, 0, error)) return usageError(kSize, error);
  test::EditorHarness harness(setup.host);
  if (!setup.apply(harness, true, error)) return usageError(kSize, error);
  auto& editor = harness.editor();
  print("width", editor.getWidth());
  print("height", editor.getHeight());
  const auto* constrainer = editor.getConstrainer();
  print("min_width", constrainer->getMinimumWidth());
  print("min_height", constrainer->getMinimumHeight());
  print("max_width", constrainer->getMaximumWidth());
  print("max_height", constrainer->getMaximumHeight());
  print("ratio", constrainer->getFixedAspectRatio());
  print("resizable", editor.isResizable());
  return 0;
}

const Command kSize{"size", "standalone|plugin [W H]",
                    "the editor's size after a host asks for W x H, with its limits and ratio", runSize};
const Registrar registrar{kSize};

}  // namespace
}  // namespace corvane::probe
