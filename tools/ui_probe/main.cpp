#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/corvane_probe/ProbeCommand.h"

int main(int argc, char** argv) {
  // Components, fonts and images need the framework's GUI side, though nothing opens a window.
  const juce::ScopedJuceInitialiser_GUI gui;
  return corvane::probe::runProbe(argc, argv, "ui_probe",
                                  "measures the interface's widgets and prints name=value lines.");
}
