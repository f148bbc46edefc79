// corvane_hostile_files FOLDER: writes the hostile-file table into FOLDER and prints one line per
// file, tab-separated: its name; whether the reader chain must open it ("opens") or refuse it
// ("refused"); the frames it must report when that is known, else "-"; and the text a refused file
// gets, empty for "Could not read the file — unsupported or corrupt.". A shell script runs them
// through the probe.

#include <iostream>
#include <string>

#include "tests/support/HostileFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvane_hostile_files FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  int failures = 0;
  for (const auto& file : corvane::test::hostileFiles()) {
    if (!corvane::test::makeHostileFile(file, folder)) {
      std::cerr << "Could not make " << file.name << ".\n";
      ++failures;
      continue;
    }
    std::cout << file.name << '\t' << (file.opens ? "opens" : "refused") << '\t'
              << (file.frames > 0 ? std::to_string(file.frames) : std::string("-")) << '\t' << file.error << '\n';
  }
  return failures == 0 ? 0 : 1;
}
