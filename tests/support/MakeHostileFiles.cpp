// corvane_hostile_files FOLDER: writes the hostile-file table into FOLDER and prints one line per
// file, its name and whether the reader chain must open it ("opens") or refuse it ("refused"), so
// that a shell script can run them through the probe.

#include <iostream>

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
    std::cout << file.name << '\t' << (file.opens ? "opens" : "refused") << '\n';
  }
  return failures == 0 ? 0 : 1;
}
