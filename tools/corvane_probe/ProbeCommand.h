#pragma once

// The probe's subcommands register themselves here, one file per measurable unit under commands/.
// Every result is printed as a `name=value` line so a shell script can check it from outside.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::probe {

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // argument synopsis shown by `corvane_probe help`
  const char* summary;  // one line: what it measures
  int (*run)(const Arguments& args);
};

void registerCommand(const Command& command);
[[nodiscard]] const std::vector<Command>& commands();

struct Registrar {
  explicit Registrar(const Command& command) { registerCommand(command); }
};

/** Prints `name=value`, doubles at %.9g so every printed figure round-trips to the same float. */
void print(std::string_view name, double value);
void print(std::string_view name, std::int64_t value);
void print(std::string_view name, int value);
void print(std::string_view name, std::size_t value);
void print(std::string_view name, bool value);
void print(std::string_view name, std::string_view value);
void print(std::string_view name, const char* value);

/** Runs the subcommand named by argv[1] (or prints the list for "help"); the exit status. Both
    probes' `main` call it: the file-and-stage probe and the interface probe. */
int runProbe(int argc, char** argv, const char* programName, const char* description);

/** A usage error: prints the command's usage to standard error and returns 2. */
int usageError(const Command& command, std::string_view message);

/** Parses a double or an integer argument; false with no change when the text is not a number. */
bool parseDouble(const std::string& text, double& out);
bool parseInt(const std::string& text, long long& out);

/** Planar audio read from a file through JUCE's basic formats. */
struct Audio {
  double sampleRate = 0.0;
  std::vector<std::vector<float>> channels;
  [[nodiscard]] std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

/** Reads an audio file; false with an error text (sentence case, ending in a period) otherwise. */
bool readAudio(const std::string& path, Audio& out, std::string& error);

}  // namespace corvane::probe
