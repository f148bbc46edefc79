// ui_probe colours: the framework colour ids the look-and-feel installs, as an instance reports them.
#include <cstdio>

#include "tools/corvane_probe/ProbeCommand.h"
#include "ui/CorvaneLookAndFeel.h"

namespace corvane::probe {
namespace {

extern const Command kColours;

int runColours(const Arguments& args) {
  if (!args.empty()) return usageError(kColours, "No arguments are taken.");
  const ui::CorvaneLookAndFeel lookAndFeel;
  for (const auto& entry : ui::CorvaneLookAndFeel::kScheme) {
    char argb[9];
    std::snprintf(argb, sizeof argb, "%08x", static_cast<unsigned>(lookAndFeel.findColour(entry.id).getARGB()));
    print(entry.name, argb);
  }
  return 0;
}

const Command kColours{"colours", "", "the 16 colour ids the look-and-feel sets, with their ARGB values", runColours};
const Registrar registrar{kColours};

}  // namespace
}  // namespace corvane::probe
