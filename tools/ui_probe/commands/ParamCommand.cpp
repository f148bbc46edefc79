// ui_probe param HOST ID=VALUE...: an editor opened over a processor whose parameters hold those
// plain values, after one tick: every member's visibility, toggle state, switch position, combo
// selection and label text as `name.key=value` lines.
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/ui_probe/EditorSetup.h"

namespace corvane::probe {
namespace {

extern const Command kParam;

int runParam(const Arguments& args) {
  EditorSetup setup;
  std::string error;
  if (!setup.parse(args, 0, error)) return usageError(kParam, error);
  test::EditorHarness harness(setup.host);
  if (!setup.apply(harness, false, error)) return usageError(kParam, error);
  printLines(harness.dumpState());
  return 0;
}

const Command kParam{"param", "standalone|plugin [W H] [ID=VALUE]...",
                     "what the editor shows for the parameters' plain values: toggles, positions, selections",
                     runParam};
const Registrar registrar{kParam};

}  // namespace
}  // namespace corvane::probe
