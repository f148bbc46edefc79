/*
 * Collects `id=value` texts in a list and writes them to the processor in list order, so an id
 * given twice ends at its last value.
 */
#include "tools/corvane_probe/ParameterSettings.h"

#include "processor/PluginProcessor.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

bool addSetting(const std::string& text, ParameterSettings& settings) {
  // The split is at the first '=', and the rest must parse whole: "a=1=2" is refused, as is an
  // empty id.
  const auto equals = text.find('=');
  double value = 0.0;
  if (equals == std::string::npos || equals == 0 || !parseDouble(text.substr(equals + 1), value)) return false;
  settings.emplace_back(text.substr(0, equals), value);
  return true;
}

std::optional<std::string> applySettings(CorvaneMelodrixAudioProcessor& processor,
                                         const ParameterSettings& settings) {
  for (const auto& [id, value] : settings) {
    auto* parameter = processor.parameterState.getParameter(juce::String(id));
    if (parameter == nullptr) return id;
    // The host-side setter takes 0 to 1, so the value is normalised from the parameter's own units
    // first.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(value)));
  }
  return std::nullopt;
}

}  // namespace corvane::probe
