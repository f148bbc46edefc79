// corvane_plugin_host layout BUNDLE: the main buses a host finds when it takes the plug-in's
// default layout, and which layouts the plug-in accepts when a host asks.
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/plugin_host/HostedPlugin.h"

namespace corvane::probe {
namespace {

extern const Command kLayout;

int runLayout(const Arguments& args) {
  if (args.size() != 1) return usageError(kLayout, "expected the bundle's path");
  host::HostedPlugin hosted;
  juce::String error;
  if (!hosted.load(args[0], 48000.0, 512, error)) return usageError(kLayout, error.toStdString());
  auto& plugin = hosted.instance();
  print("default_inputs", plugin.getMainBusNumInputChannels());
  print("default_outputs", plugin.getMainBusNumOutputChannels());

  using Set = juce::AudioChannelSet;
  const struct {
    const char* name;
    Set in, out;
  } layouts[] = {{"mono_mono", Set::mono(), Set::mono()},
                 {"mono_stereo", Set::mono(), Set::stereo()},
                 {"stereo_stereo", Set::stereo(), Set::stereo()},
                 {"stereo_mono", Set::stereo(), Set::mono()},
                 {"surround", Set::create5point1(), Set::create5point1()}};
  for (const auto& row : layouts) {
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(row.in);
    layout.outputBuses.add(row.out);
    print(std::string("accepts.") + row.name, plugin.checkBusesLayoutSupported(layout));
  }
  return 0;
}

const Command kLayout{"layout", "BUNDLE", "the default main buses and the layouts the plug-in accepts", runLayout};
const Registrar registrar{kLayout};

}  // namespace
}  // namespace corvane::probe
