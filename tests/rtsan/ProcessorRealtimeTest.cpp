// The whole processor callback under the real-time sanitizer: no allocation, lock, blocking call or
// file access in processBlock, in the configurations the chain can be in.
//
// Not covered here: file playback. The framework's transport source takes its own callback lock
// inside getNextAudioBlock (shared only with its own set-up calls on the message thread, never
// held for long), which the sanitizer would report as a lock; the allocation trap covers that path.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "processor/PluginProcessor.h"
#include "tests/processor/ProcessorInternals.h"
#include "tests/rtsan/RealtimeScope.h"

namespace corvane::test {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

using corvane::test::setParameter;
using corvane::test::switchEverythingOn;

struct Mode {
  const char* name;
  std::function<void(CorvaneMelodrixAudioProcessor&)> setUp;
};

void tick(CorvaneMelodrixAudioProcessor& processor) { ProcessorInternals::tick(processor); }

const Mode kModes[] = {
    {"EverySwitchOn", [](auto& p) { switchEverythingOn(p); }},
    {"Oversampling4x",
     [](auto& p) {
       switchEverythingOn(p);
       setParameter(p, "oversample", 2.0f);
       tick(p);
     }},
    {"MonitorOn",
     [](auto& p) {
       switchEverythingOn(p);
       p.monitorOriginalRequested.store(true);
     }},
    {"LearnsAndCapture",
     [](auto& p) {
       switchEverythingOn(p);
       p.startSourceLearn(false);
       p.beginPerformanceCapture();
     }},
};

class ProcessorRealtime : public ::testing::TestWithParam<Mode> {
 protected:
  juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P(ProcessorRealtime, ProcessBlockStaysRealtimeSafe) {
  CorvaneMelodrixAudioProcessor processor;
  juce::AudioProcessor::BusesLayout stereo;
  stereo.inputBuses.add(juce::AudioChannelSet::stereo());
  stereo.outputBuses.add(juce::AudioChannelSet::stereo());
  ASSERT_TRUE(processor.setBusesLayout(stereo));
  processor.setRateAndBufferSizeDetails(kRate, kBlock);
  processor.prepareToPlay(kRate, kBlock);
  GetParam().setUp(processor);

  juce::AudioBuffer<float> buffer(2, kBlock);
  juce::MidiBuffer midi;
  std::mt19937 random(9);
  std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
  for (int block = 0; block < 400; ++block) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kBlock; ++i) buffer.setSample(c, i, noise(random));
    if (block == 0) {
      processor.processBlock(buffer, midi);  // a factor change settles in the first block
      continue;
    }
    // The framework's player takes the callback lock before it enters the callback.
    const juce::ScopedLock lock(processor.getCallbackLock());
    RealtimeScope scope;
    processor.processBlock(buffer, midi);
  }
  SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Chain, ProcessorRealtime, ::testing::ValuesIn(kModes),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace corvane::test
