/*
 * Scans a bundle for VST3 plug-ins and creates the first one found as the single instance the
 * object owns, reporting failure through `error`.
 */
#include "tools/plugin_host/HostedPlugin.h"

namespace corvane::host {

bool HostedPlugin::load(const juce::String& bundlePath, double sampleRate, int blockSize, juce::String& error) {
  juce::OwnedArray<juce::PluginDescription> types;
  format.findAllTypesForFile(types, bundlePath);
  if (types.isEmpty()) {
    error = "The bundle holds no VST3 plug-in: " + bundlePath;
    return false;
  }
  // Replaces any earlier instance, and leaves null on failure, when instance() must not be called.
  plugin = format.createInstanceFromDescription(*types.getFirst(), sampleRate, blockSize, error);
  return plugin != nullptr;
}

}  // namespace corvane::host
