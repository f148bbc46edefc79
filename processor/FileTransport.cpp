#include "io/AudioFileReaderChain.h"
#include "processor/PluginProcessor.h"

namespace {

constexpr int kReadAheadSamples = 65536;

}  // namespace

bool CorvaneMelodrixAudioProcessor::loadPlaybackFile(const juce::File& file, juce::String* error) {
  // The reader opens before anything changes: a file that cannot be read leaves the attached one,
  // its path and every state around it as they were.
  juce::String readError;
  auto reader = corvane::io::openAudioFileReader(file, &readError);
  if (reader == nullptr) {
    if (error != nullptr) *error = readError;
    return false;
  }
  if (error != nullptr) error->clear();

  importedFilePath = file.getFullPathName();
  if (!fileReadThread.isThreadRunning()) fileReadThread.startThread();

  // A new source: the capture of the previous one and its mastering profile no longer apply.
  resetCaptureState();

  clearMasteringProfile();
  appliedPremixEnergyDb.store(0.0f);

  clearLoudnessTargetMeasurement();
  overallBpm.store(0.0f);
  overallBpmConfidence.store(0.0f);

  // The audio thread stops pulling from the old file before its source goes.
  fileLoaded.exchange(false);
  transportSource.stop();
  transportSource.setSource(nullptr);
  fileReaderSource.reset();

  const double readerRate = reader->sampleRate;
  const int channels = reader->numChannels < 2 ? 1 : 2;
  fileChannelCount.store(channels);
  fileReaderSource = std::make_unique<juce::AudioFormatReaderSource>(reader.release(), true);
  fileReaderSource->setLooping(false);
  transportSource.setSource(fileReaderSource.get(), kReadAheadSamples, &fileReadThread, readerRate, channels);
  transportSource.setPosition(0.0);  // takes effect only once the transport knows its rate
  fileLoaded.exchange(true);
  return true;
}

void CorvaneMelodrixAudioProcessor::setFilePlaying(bool shouldPlay) {
  if (!fileLoaded.load()) return;
  if (!shouldPlay) {
    transportSource.stop();
    return;
  }
  const bool atEnd = transportSource.hasStreamFinished() ||
                     transportSource.getCurrentPosition() >= transportSource.getLengthInSeconds();
  if (atEnd) {
    transportSource.stop();
    transportSource.setPosition(0.0);
  }
  transportSource.start();
}

void CorvaneMelodrixAudioProcessor::clearPlaybackFile() {
  importedFilePath = {};

  resetCaptureState();

  overallBpm.store(0.0f);
  overallBpmConfidence.store(0.0f);

  fileLoaded.exchange(false);
  transportSource.stop();
  transportSource.setSource(nullptr);
  fileReaderSource.reset();
  fileChannelCount.store(0);
}
