// The processor's 60 parameters, in the order a host lists them. The ids are the vocabulary that
// the chain, the saved state, presets, the editor and the jobs share; display names, ranges,
// defaults and labels are what the user sees.
#include <cmath>

#include "processor/PluginProcessor.h"

namespace {

enum class Kind { floating, boolean, choice, integer };

struct ParameterRow {
  const char* id;
  Kind kind;
  const char* name;
  float start;
  float end;
  float step;
  float skew;
  float defaultValue;  // plain value; the choice index or 0/1 for a switch
  const char* label;
  std::vector<const char*> choices;
};

const std::array<ParameterRow, 60>& parameterRows() {
  using K = Kind;
  static const std::array<ParameterRow, 60> rows{{
      {"key",
       K::choice,
       "Key",
       0,
       12,
       1,
       1,
       0,
       "",
       {"Auto", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}},
      {"scale",
       K::choice,
       "Scale",
       0,
       6,
       1,
       1,
       0,
       "",
       {"Chromatic", "Major", "Natural Minor", "Harmonic Minor", "Melodic Minor", "Major Pentatonic",
        "Minor Pentatonic"}},
      {"amount", K::floating, "Correction", 0, 100, 0.1f, 1, 0, "", {}},
      {"max_shift", K::floating, "Maximum Shift (cents)", 0, 200, 0.1f, 0.45f, 100, "", {}},
      {"retune", K::floating, "Retune (ms)", 0, 250, 0.1f, 0.4f, 60, "", {}},
      {"humanize", K::floating, "Transition Protection", 0, 100, 0.1f, 1, 0, "", {}},
      {"vibrato", K::integer, "Vibrato", 1, 10, 1, 1, 5, "", {}},
      {"formant", K::boolean, "Formant Compensation", 0, 1, 1, 1, 1, "", {}},
      {"mix", K::floating, "Pitch Mix", 0, 100, 0.1f, 1, 100, "", {}},
      {"cleanup", K::floating, "Cleanup", 0, 100, 0.1f, 1, 20, "", {}},
      {"noise_floor", K::floating, "Learned Noise Floor", -80, -30, 0.1f, 1, -55, "dBFS", {}},
      {"high_pass", K::floating, "Cleanup High Pass", 35, 160, 1, 1, 65, "Hz", {}},
      {"target_level", K::floating, "Target Vocal RMS", -24, -12, 0.1f, 1, -18, "dBFS", {}},
      {"output", K::floating, "Output", -12, 6, 0.1f, 1, 0, "dB", {}},
      {"studio_chain", K::boolean, "Corvane Studio Chain", 0, 1, 1, 1, 0, "", {}},
      {"studio_character", K::floating, "Tube Mic Character", 0, 100, 0.1f, 1, 55, "", {}},
      {"preamp_drive", K::floating, "Class-A Drive", 0, 100, 0.1f, 1, 35, "", {}},
      {"opto_amount", K::floating, "Optical Leveling", 0, 100, 0.1f, 1, 40, "", {}},
      {"spatial_enable", K::boolean, "Spatial Imager", 0, 1, 1, 1, 0, "", {}},
      {"spatial_width", K::floating, "Imager Width", 0, 200, 0.1f, 1, 100, "%", {}},
      {"spatial_depth", K::floating, "Imager Depth", 0, 100, 0.1f, 1, 0, "%", {}},
      {"spatial_auto", K::floating, "Spatial Auto Weighting", 0, 100, 0.1f, 1, 0, "%", {}},
      {"detect", K::boolean, "Detect", 0, 1, 1, 1, 0, "", {}},
      {"spatial_detect", K::boolean, "Spatial Detect", 0, 1, 1, 1, 0, "", {}},
      {"pan_depth", K::choice, "Pan Depth", 0, 3, 1, 1, 2, "", {"-2.5 dB", "-3 dB", "-4.5 dB", "-6 dB"}},
      {"deess_enable", K::boolean, "De-Esser", 0, 1, 1, 1, 0, "", {}},
      {"deess_amount", K::floating, "De-Esser Amount", 0, 100, 0.1f, 1, 0, "", {}},
      {"deess_freq", K::floating, "De-Esser Frequency", 3000, 9000, 10, 0.5f, 6000, "Hz", {}},
      {"meter_type",
       K::choice,
       "Meter Type",
       0,
       6,
       1,
       1,
       0,
       "",
       {"Peak", "RMS", "LUFS-M", "LUFS-S", "K-14", "K-20", "True Peak"}},
      {"input_trim", K::floating, "Input Trim", -24, 24, 0.1f, 1, 0, "dB", {}},
      {"premix_enable", K::boolean, "Pre-Mix Enable", 0, 1, 1, 1, 0, "", {}},
      {"side_harmonics", K::floating, "M/S Depth", 0, 1, 0.5f, 1, 0, "", {}},
      {"output_protect", K::boolean, "Output Protection", 0, 1, 1, 1, 0, "", {}},
      {"output_ceiling", K::floating, "Output Ceiling", -3, -0.1f, 0.1f, 1, -1, "dBTP", {}},
      {"classic",
       K::choice,
       "Classic Analog Chain",
       0,
       3,
       1,
       1,
       0,
       "",
       {"Off", "Circuit 1", "Circuit 2 Low", "Circuit 2 High"}},
      {"capture_mode", K::choice, "Capture Profile", 0, 1, 1, 1, 1, "", {"Vocal", "Full Mix"}},
      {"premix_energy", K::floating, "Pre-Mix Energy", -12, 3, 0.01f, 1, 0, "dB", {}},
      {"aurelle_enable", K::boolean, "AURELLE", 0, 1, 1, 1, 0, "", {}},
      {"aurelle_amount", K::floating, "AURELLE Amount", 0, 100, 0.1f, 1, 0, "%", {}},
      {"aurelle_mode", K::choice, "AURELLE Character", 0, 2, 1, 1, 0, "", {"Natural", "Master", "Divine"}},
      {"harmony_enable", K::boolean, "Harmony", 0, 1, 1, 1, 0, "", {}},
      {"harmony_amount", K::floating, "Harmony Amount", 0, 100, 0.1f, 1, 0, "%", {}},
      {"smooth_enable", K::boolean, "Smooth", 0, 1, 1, 1, 0, "", {}},
      {"smooth_depth", K::floating, "Smooth Depth", 0, 100, 0.1f, 1, 0, "%", {}},
      {"glue_enable", K::boolean, "Glue", 0, 1, 1, 1, 0, "", {}},
      {"glue_amount", K::floating, "Glue Amount", 0, 100, 0.1f, 1, 0, "%", {}},
      {"capture_source",
       K::choice,
       "Capture Source",
       0,
       7,
       1,
       1,
       1,
       "",
       {"Vocal", "Full Mix", "Bass", "Kick", "Snare", "Hi-Hat", "Percussion", "Instrument"}},
      {"master_mix", K::floating, "Dry / Wet", 0, 100, 0.1f, 1, 100, "%", {}},
      {"low_shelf", K::floating, "Low Shelf", 0, 100, 0.1f, 1, 50, "%", {}},
      {"high_shelf", K::floating, "High Shelf", 0, 100, 0.1f, 1, 50, "%", {}},
      {"air", K::floating, "Air", 0, 100, 0.1f, 1, 0, "%", {}},
      {"oversample", K::choice, "Oversampling", 0, 2, 1, 1, 0, "", {"Off", "2x", "4x"}},
      {"reference_enable", K::boolean, "Reference", 0, 1, 1, 1, 0, "", {}},
      {"reference_depth", K::floating, "Reference Depth", 0, 100, 0.1f, 1, 0, "%", {}},
      {"overdrive_mode", K::choice, "Overdrive", 0, 2, 1, 1, 0, "", {"Off", "Soft", "Hard"}},
      {"loudness_target_enable", K::boolean, "Loudness Target", 0, 1, 1, 1, 0, "", {}},
      {"loudness_target_lufs", K::floating, "Loudness Target LUFS", -16, -8, 0.1f, 1, -10.4f, "LUFS", {}},
      {"spectral_match_enable", K::boolean, "Spectral Match", 0, 1, 1, 1, 0, "", {}},
      {"width_enable", K::boolean, "Widener", 0, 1, 1, 1, 0, "", {}},
      {"width_amount", K::floating, "Widener Amount", 0, 100, 0.1f, 1, 0, "%", {}},
  }};
  return rows;
}

bool isId(const ParameterRow& row, const char* id) { return juce::String(row.id) == id; }

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterRow& row) {
  const juce::ParameterID id{row.id, 1};
  // The two capture-profile switches drive each other and the capture set-up: a host must not
  // automate them. The pre-mix energy is written by the mastering profile, not by automation.
  const bool meta = isId(row, "capture_mode") || isId(row, "capture_source");
  const bool automatable = !meta && !isId(row, "premix_energy");
  switch (row.kind) {
    case Kind::floating: {
      auto attributes =
          juce::AudioParameterFloatAttributes{}.withLabel(row.label).withAutomatable(automatable).withMeta(meta);
      if (isId(row, "side_harmonics"))
        attributes = attributes.withStringFromValueFunction(&CorvaneMelodrixAudioProcessor::sideHarmonicsToText)
                         .withValueFromStringFunction(&CorvaneMelodrixAudioProcessor::sideHarmonicsFromText);
      return std::make_unique<juce::AudioParameterFloat>(
          id, row.name, juce::NormalisableRange<float>(row.start, row.end, row.step, row.skew, false), row.defaultValue,
          attributes);
    }
    case Kind::boolean:
      return std::make_unique<juce::AudioParameterBool>(
          id, row.name, row.defaultValue >= 0.5f,
          juce::AudioParameterBoolAttributes{}.withAutomatable(automatable).withMeta(meta));
    case Kind::choice: {
      juce::StringArray choices;
      for (const char* choice : row.choices) choices.add(choice);
      return std::make_unique<juce::AudioParameterChoice>(
          id, row.name, choices, static_cast<int>(row.defaultValue),
          juce::AudioParameterChoiceAttributes{}.withAutomatable(automatable).withMeta(meta));
    }
    case Kind::integer:
      return std::make_unique<juce::AudioParameterInt>(
          id, row.name, static_cast<int>(row.start), static_cast<int>(row.end), static_cast<int>(row.defaultValue),
          juce::AudioParameterIntAttributes{}.withAutomatable(automatable).withMeta(meta));
  }
  return nullptr;
}

}  // namespace

juce::AudioProcessorValueTreeState::ParameterLayout CorvaneMelodrixAudioProcessor::createParameterLayout() {
  juce::AudioProcessorValueTreeState::ParameterLayout layout;
  for (const auto& row : parameterRows()) layout.add(makeParameter(row));
  return layout;
}

const std::array<const char*, 60>& CorvaneMelodrixAudioProcessor::parameterIds() noexcept {
  static const std::array<const char*, 60> ids = [] {
    std::array<const char*, 60> result{};
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = parameterRows()[i].id;
    return result;
  }();
  return ids;
}

juce::String CorvaneMelodrixAudioProcessor::sideHarmonicsToText(float value, int /*maximumLength*/) {
  // Written so that a value that is not a number falls through to the strongest setting.
  if (value < 0.25f) return "Off";
  if (value < 0.75f) return "Low";
  return "High";
}

float CorvaneMelodrixAudioProcessor::sideHarmonicsFromText(const juce::String& text) {
  if (text.containsIgnoreCase("high")) return 1.0f;
  if (text.containsIgnoreCase("low")) return 0.5f;
  return 0.0f;
}
