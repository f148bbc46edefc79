// ui_probe dump-texts HOST: every caption, tooltip, accessible text, property, colour and item the
// editor's constructor gives its buttons, labels, combo boxes and slider, as `name.key=value`.
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/ui_probe/EditorSetup.h"

namespace corvane::probe {
namespace {

extern const Command kDumpTexts;

int runDumpTexts(const Arguments& args) {
  EditorSetup setup;
  std::string error;
  if (!setup.parse(args, 0, error)) return usageError(kDumpTexts, error);
  test::EditorHarness harness(setup.host);
  if (!setup.apply(harness, false, error)) return usageError(kDumpTexts, error);
  printLines(harness.dumpTexts());
  return 0;
}

const Command kDumpTexts{"dump-texts", "standalone|plugin",
                         "every text and setting of the editor's buttons, labels, combo boxes and slider",
                         runDumpTexts};
const Registrar registrar{kDumpTexts};

}  // namespace
}  // namespace corvane::probe
