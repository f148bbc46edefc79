#pragma once

// Test files for the reader chain, made at test time by the real tools (sox, flac, oggenc, ffmpeg)
// in a scratch folder, and the checks every reader test shares: no temporary file and no child
// process may be left behind.

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/wait.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "io/ExternalAudioConverter.h"
#include "io/ProcessRunner.h"
#include "tests/support/AudioFileIo.h"

namespace corvane::test {

/** A folder of its own under /tmp, removed with everything in it at the end of the test. */
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = "/tmp/corvane-io-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/** Runs a tool with an argument vector; true when it exited with 0. */
inline bool runTool(const std::vector<std::string>& arguments) {
  return io::ProcessRunner::run(arguments, 60000).succeeded();
}

/** True when this process has no child, running or unreaped. */
inline bool hasNoChildProcess() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

/** Names of the files in the converter's private folder. */
inline std::vector<std::string> temporaryFilesLeft() {
  std::vector<std::string> names;
  const juce::File folder = io::ExternalAudioConverter::temporaryFolder();
  for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
    names.push_back(entry.getFileName().toStdString());
  return names;
}

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

/** Copies the first `bytes` bytes of a file. */
inline void truncateCopy(const std::string& from, const std::string& to, std::uintmax_t bytes) {
  std::ifstream in(from, std::ios::binary);
  std::vector<char> data(bytes);
  in.read(data.data(), static_cast<std::streamsize>(bytes));
  std::ofstream out(to, std::ios::binary);
  out.write(data.data(), in.gcount());
}

/** A linear chirp from f0 to f1 Hz: no two stretches alike, so a shift or a swap shows plainly. */
inline std::vector<float> chirp(double f0, double f1, double rate, std::size_t frames, double amplitude) {
  std::vector<float> out(frames);
  const double duration = static_cast<double>(frames) / rate;
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double phase = 2.0 * std::numbers::pi * (f0 * t + 0.5 * (f1 - f0) / duration * t * t);
    out[n] = static_cast<float>(amplitude * std::sin(phase));
  }
  return out;
}

/** The reference signal: a rising chirp left, a falling one right (or the rising one alone). */
inline TestAudio referenceAudio(double rate, int channels, std::size_t frames) {
  TestAudio audio;
  audio.sampleRate = rate;
  audio.channels.push_back(chirp(200.0, 4000.0, rate, frames, 0.45));
  if (channels > 1) audio.channels.push_back(chirp(4000.0, 200.0, rate, frames, 0.3));
  return audio;
}

/** Reads a whole file through a reader in blocks of 8192 frames, as every caller does. */
inline bool readAll(juce::AudioFormatReader& reader, std::vector<std::vector<float>>& out) {
  const auto channels = static_cast<int>(reader.numChannels);
  const auto length = static_cast<std::size_t>(reader.lengthInSamples);
  out.assign(static_cast<std::size_t>(channels), std::vector<float>(length));
  std::vector<float*> pointers(static_cast<std::size_t>(channels));
  for (std::size_t start = 0; start < length; start += 8192) {
    const int count = static_cast<int>(std::min<std::size_t>(8192, length - start));
    for (int c = 0; c < channels; ++c)
      pointers[static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)].data() + start;
    if (!reader.read(pointers.data(), channels, static_cast<juce::int64>(start), count)) return false;
  }
  return true;
}

}  // namespace corvane::test
