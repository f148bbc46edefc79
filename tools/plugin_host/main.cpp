/*
 * Keeps JUCE's GUI set-up alive around the whole run, which hands the command line to the probe
 * runner.
 */
#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/corvane_probe/ProbeCommand.h"

int main(int argc, char** argv) {
  const juce::ScopedJuceInitialiser_GUI gui;
  return corvane::probe::runProbe(argc, argv, "corvane_plugin_host",
                                  "loads the VST3 bundle as a host does and prints name=value lines.");
}
