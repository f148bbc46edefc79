#include "io/ExternalAudioConverter.h"

#include "io/ProcessRunner.h"

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace corvane::io {

namespace {

/** Owns the private folder and removes it, with anything still inside, when the process ends. */
struct PrivateFolder {
  std::mutex lock;
  std::string path;

  ~PrivateFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  std::string get() {
    const std::scoped_lock guard(lock);
    std::error_code error;
    // Made again when a temp cleaner removed it while the program ran.
    if (!path.empty() && std::filesystem::is_directory(path, error)) return path;
    const juce::File base = juce::File::getSpecialLocation(juce::File::tempDirectory);
    std::string pattern = base.getChildFile("corvane-XXXXXX").getFullPathName().toStdString();
    // mkdtemp makes the folder with mode 0700 under a name no other process can take.
    path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    return path;
  }
};

PrivateFolder& privateFolder() {
  static PrivateFolder folder;
  return folder;
}

/** The framework's WAV reader over the converted file, which deletes that file when destroyed. */
class FfmpegWaveReader final : public juce::AudioFormatReader {
 public:
  FfmpegWaveReader(std::unique_ptr<juce::AudioFormatReader> innerReader, const juce::File& temporaryFile)
      : juce::AudioFormatReader(nullptr, innerReader->getFormatName()),
        inner(std::move(innerReader)),
        tempFile(temporaryFile),
        channelPointers(inner->numChannels, nullptr) {
    sampleRate = inner->sampleRate;
    bitsPerSample = inner->bitsPerSample;
    lengthInSamples = inner->lengthInSamples;
    numChannels = inner->numChannels;
    usesFloatingPointData = inner->usesFloatingPointData;
    metadataValues = inner->metadataValues;
  }

  ~FfmpegWaveReader() override {
    inner.reset();  // closes the file before it is deleted
    tempFile.deleteFile();
  }

  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override {
    if (inner == nullptr || numDestChannels > static_cast<int>(numChannels)) return false;
    for (int c = 0; c < numDestChannels; ++c)
      channelPointers[static_cast<std::size_t>(c)] =
          destChannels[c] != nullptr ? destChannels[c] + startOffsetInDestBuffer : nullptr;

    if (startSampleInFile < 0) {
      const int silence = static_cast<int>(std::min<juce::int64>(numSamples, -startSampleInFile));
      for (int c = 0; c < numDestChannels; ++c)
        if (int* channel = channelPointers[static_cast<std::size_t>(c)]; channel != nullptr)
          std::fill(channel, channel + silence, 0);
      if (silence >= numSamples) return true;
      for (int c = 0; c < numDestChannels; ++c)
        if (channelPointers[static_cast<std::size_t>(c)] != nullptr)
          channelPointers[static_cast<std::size_t>(c)] += silence;
      return inner->read(channelPointers.data(), numDestChannels, 0, numSamples - silence, false);
    }
    return inner->read(channelPointers.data(), numDestChannels, startSampleInFile, numSamples, false);
  }

 private:
  std::unique_ptr<juce::AudioFormatReader> inner;
  juce::File tempFile;
  std::vector<int*> channelPointers;
};

}  // namespace

bool ExternalAudioConverter::isConvertedReader(const juce::AudioFormatReader& reader) {
  return dynamic_cast<const FfmpegWaveReader*>(&reader) != nullptr;
}

juce::File ExternalAudioConverter::temporaryFolder() {
  const std::string path = privateFolder().get();
  return path.empty() ? juce::File() : juce::File(juce::String(juce::CharPointer_UTF8(path.c_str())));
}

std::vector<std::string> ExternalAudioConverter::arguments(const std::string& inputPath,
                                                           const std::string& outputPath) {
  return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",   "-i", inputPath, "-map",
          "0:a:0",  "-vn",      "-c:a",         "pcm_f32le", "-rf64", "auto", "-f", "wav",     outputPath};
}

std::unique_ptr<juce::AudioFormatReader> ExternalAudioConverter::convert(const juce::File& input, int timeoutMs) {
  const juce::File folder = temporaryFolder();
  if (folder == juce::File()) return nullptr;
  // A process-wide counter keeps names unique between threads converting at the same time.
  static std::atomic<std::uint64_t> counter{0};
  const juce::File tempFile =
      folder.getChildFile("convert-" + juce::String(static_cast<juce::int64>(counter.fetch_add(1))) + ".wav");
  if (tempFile.getFullPathName().isEmpty()) return nullptr;

  const auto failed = [&tempFile] {
    tempFile.deleteFile();
    return nullptr;
  };

  ProcessRunner runner;
  if (!runner.start(arguments(input.getFullPathName().toStdString(), tempFile.getFullPathName().toStdString())))
    return failed();
  // A job's worker thread asked to exit (its Cancel) stops the conversion at once instead of
  // leaving the framework to kill the thread while it waits.
  const ProcessRunner::Result result =
      runner.waitForExit(timeoutMs, [] { return juce::Thread::currentThreadShouldExit(); });
  if (!result.succeeded() || !tempFile.existsAsFile()) return failed();

  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatReader> inner(wav.createReaderFor(new juce::FileInputStream(tempFile), true));
  if (inner == nullptr || inner->numChannels < 1 || inner->lengthInSamples <= 0 || inner->sampleRate <= 0.0) {
    inner.reset();
    return failed();
  }
  return std::make_unique<FfmpegWaveReader>(std::move(inner), tempFile);
}

}  // namespace corvane::io
