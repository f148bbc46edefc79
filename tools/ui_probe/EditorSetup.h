#pragma once
// What the interface probe's editor commands share: a host, a size, pages, meter switches and
// parameter values read from the command line, then an editor over a real processor set up so.
// Grammar: HOST [W H] [toneair] [spacefx] [noinmeter] [nooutmeter] [settings=file|audio|advanced]
// [tip=MEMBER] [preset=NAME] [import=PATH] [closefile] [hold=KNOB] [ID=VALUE]...
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/EditorHarness.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

struct EditorSetup {
  test::Host host = test::Host::standalone;
  std::optional<std::pair<int, int>> size;
  bool toneAir = false;
  bool spaceFx = false;
  bool inputMeter = true;
  bool outputMeter = true;
  std::vector<std::pair<std::string, float>> parameters;  // plain values, set before the editor opens
  std::string settingsPage;                               // the settings panel open on this page; empty for closed
  std::string tipMember;                                  // tips on, with the tooltip of this member showing
  std::string preset;                                     // a preset chosen from the preset list by its name
  std::string importPath;                                 // a file imported (a broken one leaves the red status line)
  bool closeFile = false;                                 // the settings panel's CLOSE FILE afterwards
  std::string heldKnob;                                   // a knob member whose value box shows, as while it is held

  /** Parses `args` from `first` on; false with `error` set (a sentence) on a bad argument. */
  bool parse(const Arguments& args, std::size_t first, std::string& error);
  /** Opens the harness's editor as set up: parameters first, then the size (as a request to the
      editor's constrainer when `constrained`, else exactly), the meters and the pages, one tick.
      False with `error` set when a parameter id is not the processor's. */
  bool apply(test::EditorHarness& harness, bool constrained, std::string& error) const;
};

/** Prints every `name=value` line. */
void printLines(const std::vector<std::string>& lines);

}  // namespace corvane::probe
