#pragma once
// A short 48 kHz stereo 24-bit WAV of a 440 Hz tone at -6 dBFS, made by sox, for tests that need
// an importable file.
#include <gtest/gtest.h>

#include <string>

#include "tests/io/ExportTestFolder.h"
#include "tests/io/ExternalTool.h"

namespace corvane::test {

inline juce::File makeToneFile(const ExportTestFolder& folder, const juce::String& name, double seconds) {
  const auto file = folder.file(name);
  const auto made = runTool("sox -n -r 48000 -c 2 -b 24 " + shellQuote(file.getFullPathName().toStdString()) +
                            " synth " + std::to_string(seconds) + " sine 440 gain -6");
  EXPECT_EQ(made.exitCode, 0) << made.text;
  return file;
}

}  // namespace corvane::test
