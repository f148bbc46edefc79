// Runs the processor on one thread while another does everything the message thread may do to it
// at the same time. Built and run under ThreadSanitizer and AddressSanitizer (scripts/sanitize):
// the test's own checks are modest; what it exists for is that the sanitizers stay silent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

#include "processor/PluginProcessor.h"
#include "tests/processor/ProcessorInternals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Text that atof cannot parse gives 0, so "abc", "0" and "-5" all fall through to the 20 second
// default, while "2.5" soaks for 2.5 seconds.
double soakSeconds() {
  if (const char* text = std::getenv("CORVANE_SOAK_SECONDS")) {
    const double value = std::atof(text);
    if (value > 0.0) return value;
  }
  return 20.0;
}

/** A stereo WAV of a slowly beating chord with some noise, long enough to play through. */
juce::File writeStereoFile(const juce::File& folder, const juce::String& name, double seconds) {
  const double rate = 48000.0;
  const int frames = static_cast<int>(seconds * rate);
  juce::AudioBuffer<float> audio(2, frames);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  for (int i = 0; i < frames; ++i) {
    const double t = i / rate;
    // The sum cannot clip: it peaks at no more than 0.3 + 0.2 + 0.05 = 0.55 on the left and 0.8 *
    // 0.5 + 0.05 = 0.45 on the right.
    const auto tone = static_cast<float>(0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t) +
                                         0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 331.0 * t));
    audio.setSample(0, i, tone + noise(random));
    audio.setSample(1, i, 0.8f * tone + noise(random));
  }
  auto file = folder.getChildFile(name);
  juce::WavAudioFormat format;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(new juce::FileOutputStream(file), rate, 2, 24, {}, 0));
  // An empty File does not exist on disk, so the check in SetUp fails and the test body is not
  // run.
  if (writer == nullptr) return {};
  writer->writeFromAudioSampleBuffer(audio, 0, frames);
  return file;
}

// Layout, rate and block size are set first so that prepareToPlay sees the final configuration.
// Call this before another thread processes blocks, because it does not take the callback lock.
void prepareStereo(CorvaneMelodrixAudioProcessor& processor, double rate, int block) {
  juce::AudioProcessor::BusesLayout stereo;
  stereo.inputBuses.add(juce::AudioChannelSet::stereo());
  stereo.outputBuses.add(juce::AudioChannelSet::stereo());
  processor.setBusesLayout(stereo);
  processor.setRateAndBufferSizeDetails(rate, block);
  processor.prepareToPlay(rate, block);
}

class ProcessorSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = juce::File::createTempFile("corvane-soak");
    ASSERT_TRUE(folder.createDirectory());
    file = writeStereoFile(folder, "take.wav", 6.0);
    ASSERT_TRUE(file.existsAsFile());
  }
  void TearDown() override { folder.deleteRecursively(); }

  // Declared first, so JUCE is up before the other members are built and shut down after they are
  // gone.
  juce::ScopedJuceInitialiser_GUI juce;
  juce::File folder;
  juce::File file;
};

// The test's own thread plays the message thread while a second one feeds noise blocks without
// pacing. Every eight rounds cover five different state, reset and file operations, then three
// rounds of six random parameter changes each.
TEST_F(ProcessorSoak, MessageThreadWorkWhileTheAudioThreadProcesses) {
  auto processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
  prepareStereo(*processor, 48000.0, 512);

  // Taken before any parameter moves, so case 4 can go back to the defaults from whatever the
  // random changes left.
  juce::MemoryBlock defaultState;
  processor->getStateInformation(defaultState);

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> blocks{0};
  std::thread audio([&] {
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    while (!stop.load()) {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i) buffer.setSample(c, i, noise(random));
      {
        // The framework's player holds the callback lock around every block; so does this one.
        const juce::ScopedLock lock(processor->getCallbackLock());
        processor->processBlock(buffer, midi);
      }
      blocks.fetch_add(1);
    }
  });

  const auto& ids = kParameterIds;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto deadline = Clock::now() + std::chrono::duration<double>(soakSeconds());
  int round = 0;
  while (Clock::now() < deadline) {
    switch (round++ % 8) {
      case 0: {
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        break;
      }
      case 1:
        processor->resetParametersToDefaults();
        break;
      case 2:
        // The next round clears the file again after one tick and a 2 ms sleep, so loading,
        // starting and unloading follow closely while blocks keep running.
        processor->loadPlaybackFile(file);
        processor->setFilePlaying(true);
        break;
      case 3:
        processor->clearPlaybackFile();
        break;
      case 4:
        processor->setStateInformation(defaultState.getData(), static_cast<int>(defaultState.getSize()));
        break;
      default:
        for (int k = 0; k < 6; ++k) {
          const auto id = ids[static_cast<std::size_t>(random() % ids.size())].id;
          processor->parameter(id).setValueNotifyingHost(unit(random));
        }
        break;
    }
    // No message loop runs in this test, so the tick is called by hand once a round, straight
    // after that round's operation.
    ProcessorInternals::tick(*processor);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The audio thread finishes its current block before it sees the flag. Joining comes before the
  // checks because a failed ASSERT returns early, and destroying a thread that is still joinable
  // would terminate the program.
  stop.store(true);
  audio.join();

  EXPECT_GT(blocks.load(), 0u);
  for (auto* value : processor->parameterValues) {
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(std::isfinite(value->load()));
  }
  // The deadline can fall right after case 2 and leave the file loaded, so it is let go before
  // TearDown deletes the folder.
  processor->clearPlaybackFile();
}

TEST_F(ProcessorSoak, DestroyedWhileTheReferenceWorkerMeasures) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
    prepareStereo(*processor, 48000.0, 512);
    if (auto* enable = processor->parameterState.getParameter("reference_enable")) enable->setValueNotifyingHost(1.0f);
    if (auto* depth = processor->parameterState.getParameter("reference_depth")) depth->setValueNotifyingHost(1.0f);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    std::mt19937 random(static_cast<unsigned>(attempt));
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    // Feed until the reference buffer is full, so the worker picks it up within its next poll.
    const auto giveUp = Clock::now() + std::chrono::seconds(120);
    // Blocks are fed faster than real time, and the time limit keeps a buffer that never fills
    // from hanging the test.
    while (!processor->referenceBufferFull.load() && Clock::now() < giveUp) {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i) buffer.setSample(c, i, noise(random));
      const juce::ScopedLock lock(processor->getCallbackLock());
      processor->processBlock(buffer, midi);
    }
    // Different moments of the worker's measurement: right away, and a little later.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 * attempt));
    // The attempts reach this 0, 150 and 300 ms after feeding ends. Blocks were processed on this
    // same thread, so none is in progress during destruction.
    processor.reset();
  }
  SUCCEED();
}

}  // namespace
