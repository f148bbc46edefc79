/*
 * Keeps a table of named commands, runs the one the command line asks for, and gives the commands
 * shared helpers for output, number parsing and reading audio. Results go to standard output as
 * `name=value` lines; usage errors go to standard error with exit code 2. Commands must be
 * registered before runProbe is called, since it searches the table once.
 */
#include "tools/corvane_probe/ProbeCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace corvane::probe {

namespace {
// A static local is built on first use, so a command registered during static initialisation still
// finds the list constructed, whatever the order of the translation units.
std::vector<Command>& registry() {
  static std::vector<Command> list;
  return list;
}

// The executable's name for usage texts, set once by runProbe.
const char* probeName = "corvane_probe";

void printHelp(const char* description) {
  std::cout << probeName << ": " << description << "\n\nusage: " << probeName
            << " <command> [arguments]\n\ncommands:\n";
  // Sorts a copy, leaving the registry in the order of registration.
  auto list = commands();
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& command : list)
    std::cout << "  " << command.name << ' ' << command.usage << "\n      " << command.summary << '\n';
}
}  // namespace

void registerCommand(const Command& command) { registry().push_back(command); }

const std::vector<Command>& commands() { return registry(); }

void print(std::string_view name, double value) {
  // A string_view need not end in a null, so its length is passed as the precision. Nine
  // significant digits are enough to restore any float exactly.
  std::printf("%.*s=%.9g\n", static_cast<int>(name.size()), name.data(), value);
}
void print(std::string_view name, std::int64_t value) {
  std::printf("%.*s=%lld\n", static_cast<int>(name.size()), name.data(), static_cast<long long>(value));
}
void print(std::string_view name, int value) { print(name, static_cast<std::int64_t>(value)); }
void print(std::string_view name, std::size_t value) { print(name, static_cast<std::int64_t>(value)); }
void print(std::string_view name, bool value) { print(name, value ? "true" : "false"); }
void print(std::string_view name, std::string_view value) {
  std::printf("%.*s=%.*s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(value.size()), value.data());
}
// Needed for string literals: without this overload a const char* would convert to bool in
// preference to string_view, and the text would print as "true".
void print(std::string_view name, const char* value) { print(name, std::string_view(value)); }

int runProbe(int argc, char** argv, const char* programName, const char* description) {
  // Keeps the pointer, not a copy, so the name must outlive later usage messages.
  probeName = programName;
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    printHelp(description);
    // Help that was asked for succeeds; a missing command prints the same text but returns 2.
    return argc < 2 ? 2 : 0;
  }
  for (const auto& command : commands()) {
    // The command sees just what follows its own name. If two share a name, the first registered
    // runs.
    if (std::strcmp(command.name, argv[1]) == 0) return command.run(Arguments(argv + 2, argv + argc));
  }
  std::cerr << "Unknown command \"" << argv[1] << "\". Run " << probeName << " help for the list.\n";
  return 2;
}

int usageError(const Command& command, std::string_view message) {
  std::cerr << message << "\nusage: " << probeName << ' ' << command.name << ' ' << command.usage << '\n';
  return 2;
}

// Accepts a text only if stod consumes it to the end, so "1.5dB" fails. stod throws on empty or
// out-of-range input, which also becomes false; `out` changes only on success.
bool parseDouble(const std::string& text, double& out) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size()) return false;
    out = value;
    return true;
  } catch (...) {
    return false;
  }
}

// from_chars takes no leading blanks or plus sign and reports overflow through `ec`. For "12x" it
// stops at the x, so `ptr` is not the end and the text is refused.
bool parseInt(const std::string& text, long long& out) {
  long long value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return false;
  out = value;
  return true;
}

bool readAudio(const std::string& path, Audio& out, std::string& error) {
  // A relative path is resolved against the working directory; an absolute one is taken as it is.
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
  if (!file.existsAsFile()) {
    error = "The file " + path + " does not exist.";
    return false;
  }
  juce::AudioFormatManager manager;
  manager.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> reader(manager.createReaderFor(file));
  if (reader == nullptr) {
    error = "The file " + path + " is not an audio file this probe can read.";
    return false;
  }
  if (reader->lengthInSamples > (std::int64_t{1} << 31) || reader->numChannels == 0) {
    error = "The file " + path + " is empty or too long.";
    return false;
  }
  const auto numChannels = static_cast<int>(reader->numChannels);
  const auto length = static_cast<int>(reader->lengthInSamples);
  juce::AudioBuffer<float> buffer(numChannels, length);
  if (!reader->read(&buffer, 0, length, 0, true, true)) {
    error = "The file " + path + " could not be read.";
    return false;
  }
  // `out` is first touched here, after the read has succeeded, so a failed call leaves the
  // caller's audio as it was and sets only `error`.
  out.sampleRate = reader->sampleRate;
  out.channels.assign(static_cast<std::size_t>(numChannels), {});
  for (int c = 0; c < numChannels; ++c)
    out.channels[static_cast<std::size_t>(c)].assign(buffer.getReadPointer(c), buffer.getReadPointer(c) + length);
  return true;
}

}  // namespace corvane::probe
