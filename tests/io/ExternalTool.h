#pragma once

// Runs the trade's own command-line tools (ffprobe, sox, flac, mp3val, ogginfo) on written files,
// so the formats are checked by independent readers rather than by our own code.

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace corvane::test {

struct ToolOutput {
  int exitCode = -1;
  std::string text;  // standard output and standard error together
};

inline std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline ToolOutput runTool(const std::string& command) {
  ToolOutput result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) result.text += chunk.data();
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/** key=value lines (as ffprobe's "default=noprint_wrappers=1" and sox's stats print them) as a map;
    the first occurrence of a key wins. */
inline std::map<std::string, std::string> keyValues(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace corvane::test
