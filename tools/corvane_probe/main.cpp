/*
 * Passes the command line to runProbe and returns its result as exit code.
 */
#include "tools/corvane_probe/ProbeCommand.h"

int main(int argc, char** argv) {
  return corvane::probe::runProbe(argc, argv, "corvane_probe",
                                  "measures one unit of Corvane Melodrix and prints name=value lines.");
}
