// ui_probe dump-bounds HOST [W H] [toneair] [spacefx] [noinmeter] [nooutmeter] [ID=VALUE]...: every
// member of the live editor at exactly that size, as `name=x,y,w,h` with `name.visible=` and
// `name.index=` (its place among the children, back to front; -1 when it is not a child), then
// the layout's areas.
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/ui_probe/EditorSetup.h"

namespace corvane::probe {
namespace {

extern const Command kDumpBounds;

int runDumpBounds(const Arguments& args) {
  EditorSetup setup;
  std::string error;
  if (!setup.parse(args, 0, error)) return usageError(kDumpBounds, error);
  test::EditorHarness harness(setup.host);
  if (!setup.apply(harness, false, error)) return usageError(kDumpBounds, error);
  printLines(harness.dumpBounds());
  return 0;
}

const Command kDumpBounds{"dump-bounds", "standalone|plugin [W H] [toneair] [spacefx] [noinmeter] [nooutmeter]",
                          "every child's bounds, visibility and z-order in the live editor", runDumpBounds};
const Registrar registrar{kDumpBounds};

}  // namespace
}  // namespace corvane::probe
