// corvane_probe open FILE: opens a file through the reader chain, as the import does, and prints
// which reader took it, its rate, channels and length, and the peak of everything it reads.

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "io/AudioFileReaderChain.h"
#include "io/ExternalAudioConverter.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

// Every outcome after the argument check is printed on the probe's normal output, failures
// included, as an "error" entry with return value 1.
int runOpen(const Arguments& args);

const Command kOpen{
    "open", "FILE",
    "opens FILE through the reader chain: reader, converted, sample_rate, channels, frames, peak; or error", runOpen};

int runOpen(const Arguments& args) {
  if (args.size() != 1) return usageError(kOpen, "open takes one file.");
  // An absolute path passes through getChildFile unchanged; a relative one is resolved against the
  // working directory.
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(args[0]));
  juce::String error;
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(file, &error);
  if (reader == nullptr) {
    print("error", error.toStdString());
    return 1;
  }
  print("reader", reader->getFormatName().toStdString());
  print("converted", io::ExternalAudioConverter::isConvertedReader(*reader));
  print("sample_rate", reader->sampleRate);
  print("channels", static_cast<int>(reader->numChannels));
  // Kept at 64 bits, since the length of a long file may not fit in an int.
  print("frames", static_cast<std::int64_t>(reader->lengthInSamples));
  print("bits", static_cast<int>(reader->bitsPerSample));
  print("float", reader->usesFloatingPointData);

  constexpr int kBlock = 8192;
  const auto channels = static_cast<int>(reader->numChannels);
  juce::AudioBuffer<float> buffer(channels, kBlock);
  double peak = 0.0;
  for (juce::int64 start = 0; start < reader->lengthInSamples; start += kBlock) {
    // The last read is cut to what remains: 20000 frames are read as 8192, 8192 and 3616.
    const int count = static_cast<int>(std::min<juce::int64>(kBlock, reader->lengthInSamples - start));
    // The float overload of read converts integer formats as well, so the peak is on a
    // full-scale-is-1.0 basis for both kinds of file. The format entries are already printed if
    // this fails.
    if (!reader->read(buffer.getArrayOfWritePointers(), channels, start, count)) {
      print("error", "Reading failed at frame " + std::to_string(start) + ".");
      return 1;
    }
    // Only the first count samples are scanned, because after a short read the rest of the buffer
    // still holds the block before.
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < count; ++i) peak = std::max(peak, static_cast<double>(std::abs(buffer.getSample(c, i))));
  }
  // A linear value, not decibels; a file without frames gives 0.
  print("peak", peak);
  return 0;
}

const Registrar kRegistrar(kOpen);

}  // namespace

}  // namespace corvane::probe
