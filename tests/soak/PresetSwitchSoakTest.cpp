// The factory presets and preset loads switched rapidly on the message thread while the chain runs
// on another: built and run under ThreadSanitizer and AddressSanitizer (scripts/sanitize), which
// must stay silent.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"

namespace {

TEST(PresetSwitchSoak, FactoryPresetsAndPresetLoadsWhileTheChainRuns) {
  const juce::ScopedJuceInitialiser_GUI gui;
  auto processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
  juce::AudioProcessor::BusesLayout stereo;
  stereo.inputBuses.add(juce::AudioChannelSet::stereo());
  stereo.outputBuses.add(juce::AudioChannelSet::stereo());
  processor->setBusesLayout(stereo);
  processor->setRateAndBufferSizeDetails(48000.0, 256);
  processor->prepareToPlay(48000.0, 256);

  // A saved preset with the overdrive and the classic circuit on, so loads switch stages too.
  processor->parameterState.getParameter("overdrive_mode")->setValueNotifyingHost(1.0f);
  processor->parameterState.getParameter("classic")->setValueNotifyingHost(1.0f);
  juce::MemoryBlock userPreset;
  processor->getStateInformation(userPreset);

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> blocks{0};
  std::thread audio([&] {
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    while (!stop.load()) {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i) buffer.setSample(c, i, noise(random));
      {
        const juce::ScopedLock lock(processor->getCallbackLock());
        processor->processBlock(buffer, midi);
      }
      blocks.fetch_add(1);
    }
  });

  while (blocks.load() == 0) std::this_thread::yield();
  for (int round = 0; round < 400; ++round) {
    switch (round % 4) {
      case 0:
        FactoryPresets::applyCleanUp(*processor);
        break;
      case 1:
        FactoryPresets::applyNoxleyMaster(*processor);
        break;
      case 2:
        processor->setStateInformation(userPreset.getData(), static_cast<int>(userPreset.getSize()));
        break;
      default:
        FactoryPresets::applyDefault(*processor);
        break;
    }
    // Let a block or two run between the switches.
    const auto seen = blocks.load();
    while (blocks.load() < seen + 1) std::this_thread::yield();
  }
  stop.store(true);
  audio.join();

  for (auto* value : processor->parameterValues) EXPECT_TRUE(std::isfinite(value->load()));
}

}  // namespace
