#pragma once
// The plug-in as a host sees it: its bundle scanned and one instance created through the framework's
// VST3 hosting, in a process that links none of the plug-in's code.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane::host {

class HostedPlugin {
 public:
  /** Loads the bundle's first plug-in at `sampleRate` and `blockSize`; the module stays loaded
      while the instance lives. False with a reason when the bundle holds no plug-in. */
  bool load(const juce::String& bundlePath, double sampleRate, int blockSize, juce::String& error);

  [[nodiscard]] juce::AudioPluginInstance& instance() const { return *plugin; }

  /** Deletes the instance; the framework unloads the module with its last instance. */
  void unload() { plugin.reset(); }

 private:
  juce::VST3PluginFormat format;
  std::unique_ptr<juce::AudioPluginInstance> plugin;
};

}  // namespace corvane::host
