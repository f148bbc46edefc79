#pragma once

#include <string>
#include <vector>

namespace corvane::test {

/** Planar audio: one vector per channel. */
struct TestAudio {
  double sampleRate = 48000.0;
  std::vector<std::vector<float>> channels;

  [[nodiscard]] std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

/** Writes a WAV file through JUCE's writer (bits 16, 24 or 32; 32 writes IEEE float). */
bool writeWav(const std::string& path, const TestAudio& audio, int bitsPerSample = 32);

/** Reads any file JUCE's basic formats open; false when it cannot be opened. */
bool readAudioFile(const std::string& path, TestAudio& out);

}  // namespace corvane::test
