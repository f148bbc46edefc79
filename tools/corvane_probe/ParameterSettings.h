#pragma once

// The `--set id=value` settings of the commands that drive the whole processor: each parameter by
// its id, in its own units (decibels, percent, a choice's index), as the host would set it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

class CorvaneMelodrixAudioProcessor;

namespace corvane::probe {

using ParameterSettings = std::vector<std::pair<std::string, double>>;

/** Adds one `id=value` to the settings; false, with no change, when the text is not of that form. */
bool addSetting(const std::string& text, ParameterSettings& settings);

/** Sets every parameter of the settings; the first id the processor does not have, if any (the
    settings before it are set). */
[[nodiscard]] std::optional<std::string> applySettings(CorvaneMelodrixAudioProcessor& processor,
                                                       const ParameterSettings& settings);

}  // namespace corvane::probe
