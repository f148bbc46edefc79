// corvane_plugin_host cycles BUNDLE COUNT SECONDS: loads the plug-in, processes SECONDS of a stereo
// signal, saves and restores its state and unloads it, COUNT times in a row, as a headless host
// (an exporter, a batch renderer) does.
#include <cmath>

#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/plugin_host/HostedPlugin.h"

namespace corvane::probe {
namespace {

extern const Command kCycles;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** One load, play, save, restore and unload; false with a reason when a step fails. */
bool runCycle(const std::string& bundle, double seconds, std::size_t& stateBytes, bool& finite, std::string& error) {
  host::HostedPlugin hosted;
  juce::String loadError;
  if (!hosted.load(bundle, kRate, kBlock, loadError)) {
    error = loadError.toStdString();
    return false;
  }
  auto& plugin = hosted.instance();
  plugin.prepareToPlay(kRate, kBlock);
  const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
  juce::AudioBuffer<float> block(channels, kBlock);
  juce::MidiBuffer midi;
  juce::Random noise(46);
  const auto blocks = static_cast<int>(std::ceil(seconds * kRate / kBlock));
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < kBlock; ++i) {
        const double t = (b * kBlock + i) / kRate;
        block.setSample(
            c, i,
            static_cast<float>(0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * c) * t)) +
                0.05f * (noise.nextFloat() - 0.5f));
      }
    plugin.processBlock(block, midi);
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < kBlock; ++i) finite = finite && std::isfinite(block.getSample(c, i));
  }
  juce::MemoryBlock state;
  plugin.getStateInformation(state);
  stateBytes = state.getSize();
  plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
  plugin.releaseResources();
  hosted.unload();
  return true;
}

int runCycles(const Arguments& args) {
  long long count = 0;
  double seconds = 0.0;
  if (args.size() != 3 || !parseInt(args[1], count) || count < 1 || !parseDouble(args[2], seconds) || seconds < 0.0)
    return usageError(kCycles, "expected the bundle's path, a count of at least 1 and seconds");
  std::size_t stateBytes = 0;
  bool finite = true;
  long long done = 0;
  for (; done < count; ++done) {
    std::string error;
    if (!runCycle(args[0], seconds, stateBytes, finite, error)) {
      print("error", error);
      break;
    }
  }
  print("cycles", static_cast<std::int64_t>(done));
  print("state_bytes", stateBytes);
  print("output_finite", finite);
  return done == count ? 0 : 1;
}

const Command kCycles{"cycles", "BUNDLE COUNT SECONDS",
                      "loads, plays, saves, restores and unloads the plug-in COUNT times", runCycles};
const Registrar registrar{kCycles};

}  // namespace
}  // namespace corvane::probe
