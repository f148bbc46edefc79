/*
 * Moves planar float audio between memory and files through JUCE's format classes, for tests that
 * need real files. Both directions report failure by returning false, and reading leaves the
 * caller's audio untouched unless the whole read succeeds.
 */
#include "tests/support/AudioFileIo.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace corvane::test {

bool writeWav(const std::string& path, const TestAudio& audio, int bitsPerSample) {
  const juce::File file(path);
  // JUCE's file stream starts at the end of an existing file, so without this the new WAV would
  // land behind the old bytes.
  file.deleteFile();
  std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
  if (stream == nullptr) return false;
  juce::WavAudioFormat wav;
  const auto numChannels = static_cast<unsigned int>(audio.channels.size());
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(stream.get(), audio.sampleRate, numChannels, bitsPerSample, {}, 0));
  if (writer == nullptr) return false;
  stream.release();  // the writer owns it now
  std::vector<const float*> pointers;
  // The frame count below comes from the first channel, so every other channel must hold at least
  // as many samples.
  for (const auto& channel : audio.channels) pointers.push_back(channel.data());
  return writer->writeFromFloatArrays(pointers.data(), static_cast<int>(pointers.size()),
                                      static_cast<int>(audio.frames()));
}

bool readAudioFile(const std::string& path, TestAudio& out) {
  juce::AudioFormatManager manager;
  manager.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> reader(manager.createReaderFor(juce::File(path)));
  if (reader == nullptr) return false;
  const auto numChannels = static_cast<int>(reader->numChannels);
  const auto length = static_cast<int>(reader->lengthInSamples);
  juce::AudioBuffer<float> buffer(numChannels, length);
  if (!reader->read(&buffer, 0, length, 0, true, true)) return false;
  out.sampleRate = reader->sampleRate;
  out.channels.assign(static_cast<std::size_t>(numChannels), {});
  for (int c = 0; c < numChannels; ++c)
    out.channels[static_cast<std::size_t>(c)].assign(buffer.getReadPointer(c), buffer.getReadPointer(c) + length);
  return true;
}

}  // namespace corvane::test
