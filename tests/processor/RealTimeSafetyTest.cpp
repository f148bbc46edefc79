// The processor's audio callback allocates nothing once it has run one block in a given
// configuration: every switch on, each oversampling factor, the monitor, file playback, and learns
// and a capture running at once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "processor/PluginProcessor.h"
#include "tests/processor/ProcessorInternals.h"
#include "tests/support/AllocationTrap.h"

namespace {

using corvane::test::setParameter;
using corvane::test::switchEverythingOn;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The right channel is the left one inverted, so the two cancel in a mono sum. Three seconds are
// 144000 frames, while the test plays 201 blocks of 512, or 102912, so playback does not reach the
// end of the file.
juce::File writeStereoFile(const juce::File& folder) {
  juce::AudioBuffer<float> audio(2, static_cast<int>(kRate * 3));
  for (int i = 0; i < audio.getNumSamples(); ++i) {
    const auto v = static_cast<float>(0.4 * std::sin(2.0 * juce::MathConstants<double>::pi * 196.0 * i / kRate));
    audio.setSample(0, i, v);
    audio.setSample(1, i, -v);
  }
  auto file = folder.getChildFile("play.wav");
  juce::WavAudioFormat format;
  // The writer takes over the stream, and its destruction on return completes the file before the
  // caller opens it.
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(new juce::FileOutputStream(file), kRate, 2, 24, {}, 0));
  if (writer != nullptr) writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
  return file;
}

// One configuration to measure. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct Mode {
  const char* name;
  std::function<void(CorvaneMelodrixAudioProcessor&, const juce::File& folder)> setUp;
};

class RealTimeSafety : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    // createTempFile only picks an unused name; the folder itself is created on the next line.
    folder = juce::File::createTempFile("corvane-rt");
    ASSERT_TRUE(folder.createDirectory());
  }
  void TearDown() override { folder.deleteRecursively(); }

  juce::ScopedJuceInitialiser_GUI juce;
  juce::File folder;
};

void tick(CorvaneMelodrixAudioProcessor& processor) { ProcessorInternals::tick(processor); }

// The choice is the parameter's index, 1 for 2x and 2 for 4x.
void oversample(CorvaneMelodrixAudioProcessor& processor, float choice) {
  switchEverythingOn(processor);
  setParameter(processor, "oversample", choice);
  // The factor changes on a timer tick while nothing plays; the next block re-prepares the
  // studio stages for it, and only the blocks after that are measured.
  tick(processor);
}

const Mode kModes[] = {
    {"EverySwitchOn", [](auto& p, auto&) { switchEverythingOn(p); }},
    {"Oversampling2x", [](auto& p, auto&) { oversample(p, 1.0f); }},
    {"Oversampling4x", [](auto& p, auto&) { oversample(p, 2.0f); }},
    {"MonitorOn",
     [](auto& p, auto&) {
       switchEverythingOn(p);
       p.monitorOriginalRequested.store(true);
     }},
    {"FilePlayback",
     [](auto& p, const juce::File& folder) {
       switchEverythingOn(p);
       ASSERT_TRUE(p.loadPlaybackFile(writeStereoFile(folder)));
       p.setFilePlaying(true);
     }},
    {"LearnsAndCaptureRunning",
     [](auto& p, auto&) {
       switchEverythingOn(p);
       p.startSourceLearn(false);
       p.beginPerformanceCapture();
     }},
    {"MusicLearnRunning",
     [](auto& p, auto&) {
       switchEverythingOn(p);
       p.startMusicLearn(true);
     }},
};

TEST_P(RealTimeSafety, NoAllocationAfterOneWarmUpBlock) {
  CorvaneMelodrixAudioProcessor processor;
  juce::AudioProcessor::BusesLayout stereo;
  stereo.inputBuses.add(juce::AudioChannelSet::stereo());
  stereo.outputBuses.add(juce::AudioChannelSet::stereo());
  ASSERT_TRUE(processor.setBusesLayout(stereo));
  processor.setRateAndBufferSizeDetails(kRate, kBlock);
  processor.prepareToPlay(kRate, kBlock);
  // Runs after prepareToPlay because the timer tick in oversample changes the factor only on a
  // prepared processor.
  GetParam().setUp(processor, folder);

  juce::AudioBuffer<float> buffer(2, kBlock);
  juce::MidiBuffer midi;
  // The fixed seed repeats the same noise on each run, so a failing block number can be
  // reproduced.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
  const auto fill = [&] {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kBlock; ++i) buffer.setSample(c, i, noise(random));
  };

  fill();
  processor.processBlock(buffer, midi);  // warm-up: a factor change or first activation settles here

  // 200 blocks of 512 samples cover about 2.1 s at 48 kHz, so work that only comes up every so
  // many blocks gets measured as well.
  for (int block = 0; block < 200; ++block) {
    fill();
    const juce::ScopedLock lock(processor.getCallbackLock());  // held by the framework's player
    // Built after the fill and the lock, so that it counts the callback alone. A new one for each
    // block lets the failure message name the block.
    corvane::test::AllocationTrap trap;
    processor.processBlock(buffer, midi);
    ASSERT_EQ(trap.count(), 0u) << GetParam().name << ", block " << block;
  }
  // Checks the last block's output, so a chain that avoids allocating but ends in NaN or infinity
  // still fails.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
}

INSTANTIATE_TEST_SUITE_P(Chain, RealTimeSafety, ::testing::ValuesIn(kModes),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
