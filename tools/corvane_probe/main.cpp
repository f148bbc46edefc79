#include <algorithm>
#include <cstring>
#include <iostream>

#include "tools/corvane_probe/ProbeCommand.h"

namespace {

void printHelp() {
  std::cout << "corvane_probe: measures one unit of Corvane Melodrix and prints name=value lines.\n\n"
               "usage: corvane_probe <command> [arguments]\n\ncommands:\n";
  auto list = corvane::probe::commands();
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& command : list)
    std::cout << "  " << command.name << ' ' << command.usage << "\n      " << command.summary << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    printHelp();
    return argc < 2 ? 2 : 0;
  }
  for (const auto& command : corvane::probe::commands()) {
    if (std::strcmp(command.name, argv[1]) == 0) return command.run(corvane::probe::Arguments(argv + 2, argv + argc));
  }
  std::cerr << "Unknown command \"" << argv[1] << "\". Run corvane_probe help for the list.\n";
  return 2;
}
