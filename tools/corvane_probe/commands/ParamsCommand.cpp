/*
 * Lists the parameters the processor shows to a host, in the host's order. runParams creates a
 * processor without preparing it for playback, walks its parameter list and prints a group of
 * entries for each one, using kindOf for the type and number for the range figures.
 */
#include <cstdio>
#include <string>

#include "processor/PluginProcessor.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

int runParams(const Arguments& args);

const Command kParamsCommand{"params", "",
                             "the processor's parameters in host order: id, name, kind, range (start, end, step, "
                             "skew), default, label, choice texts, meta and automatable flags, default as text",
                             runParams};

// The four JUCE classes tested here do not derive from one another, so at most one cast succeeds
// and the order of the tests does not matter. Any other parameter class gives "other".
const char* kindOf(const juce::AudioProcessorParameter& parameter) {
  if (dynamic_cast<const juce::AudioParameterFloat*>(&parameter) != nullptr) return "float";
  if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr) return "bool";
  if (dynamic_cast<const juce::AudioParameterChoice*>(&parameter) != nullptr) return "choice";
  if (dynamic_cast<const juce::AudioParameterInt*>(&parameter) != nullptr) return "int";
  return "other";
}

// Nine significant digits are enough to tell any two float values apart, which also shows their
// rounding: 0.1f prints as 0.100000001.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

int runParams(const Arguments& args) {
  if (!args.empty()) return usageError(kParamsCommand, "The command takes no arguments.");
  // The processor starts its timer: it needs the message manager, not a window or a device.
  const juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor processor;
  const auto& parameters = processor.getParameters();
  print("count", static_cast<int>(parameters.size()));
  for (int i = 0; i < parameters.size(); ++i) {
    const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*>(parameters[i]);
    // Keys count from 1: the parameter at index 0 gets the prefix "param.1.".
    const std::string key = "param." + std::to_string(i + 1) + ".";
    // A parameter without a range has none of the entries below, but it still uses up its number,
    // so later keys keep matching the host position.
    if (parameter == nullptr) {
      print(key + "kind", "other");
      continue;
    }
    const auto& range = parameter->getNormalisableRange();
    print(key + "id", parameter->getParameterID().toStdString());
    print(key + "name", parameter->getName(1024).toStdString());
    print(key + "kind", kindOf(*parameter));
    print(key + "range",
          number(range.start) + "," + number(range.end) + "," + number(range.interval) + "," + number(range.skew));
    // getDefaultValue is normalised to 0..1 and is converted to the parameter's own units here: in
    // a linear range from -24 to 24, 0.5 becomes 0. getText further down expects the normalised
    // value, so it gets it unconverted.
    print(key + "default", static_cast<double>(parameter->convertFrom0to1(parameter->getDefaultValue())));
    print(key + "label", parameter->getLabel().toStdString());
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(parameter))
      print(key + "choices", choice->choices.joinIntoString("|").toStdString());
    print(key + "meta", parameter->isMetaParameter());
    print(key + "automatable", parameter->isAutomatable());
    print(key + "default_text", parameter->getText(parameter->getDefaultValue(), 1024).toStdString());
  }
  return 0;
}

const Registrar registrar(kParamsCommand);

}  // namespace
}  // namespace corvane::probe
