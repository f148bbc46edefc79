// The processor's 60 parameters, in the order a host lists them: one row per `ParameterId`, in the
// order of the ids. The ids are the vocabulary that the chain, the saved state, presets, the editor
// and the jobs share; display names, ranges, defaults and labels are what the user sees.
#include <cmath>

#include "processor/PluginProcessor.h"

namespace {

// Decides which JUCE class `makeParameter` builds, and with it which fields of a row count: only
// the floating kind reads the step, the skew and the label, and only the choice kind reads the
// texts.
enum class Kind { floating, boolean, choice, integer };

// A plain aggregate filled by position, so a field moved or added here shifts the meaning of each
// row below. It holds bare pointers to string literals, which live as long as the program; a
// pointer to a temporary string would dangle.
struct ParameterRow {
  ParameterId id;
  Kind kind;
  const char* name;
  float start;
  float end;
  float step;
  float skew;
  float defaultValue;  // plain value; the choice index or 0/1 for a switch
  const char* label;
  // The position of a text is the plain value of the parameter: "D" in the key row is 3.
  // Reordering the texts therefore changes what a stored index means, while appending one keeps
  // the earlier indices.
  std::vector<const char*> choices;
};

// The rows are built on the first call and kept for the life of the program, and C++ makes that
// first call thread-safe. The array size catches a surplus row at compile time. A row left out
// would instead leave a zeroed last entry whose id reads as `key`, which the assertion in
// `createParameterLayout` catches in a debug build.
const std::array<ParameterRow, kParameterCount>& parameterRows() {
  using K = Kind;
  using P = ParameterId;
  // A row reads id, kind, name, start, end, step, skew, default, label, choices. For a choice, the
  // end must be the number of texts minus one: the 13 keys end at 12. The defaults of the two
  // capture switches agree, since index 1 is "Full Mix" in both lists.
  static const std::array<ParameterRow, kParameterCount> rows{{
      {P::key,
       K::choice,
       "Key",
       0,
       12,
       1,
       1,
       0,
       "",
       {"Auto", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}},
      {P::scale,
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
      {P::amount, K::floating, "Correction", 0, 100, 0.1f, 1, 0, "", {}},
      {P::maxShift, K::floating, "Maximum Shift (cents)", 0, 200, 0.1f, 0.45f, 100, "", {}},
      {P::retune, K::floating, "Retune (ms)", 0, 250, 0.1f, 0.4f, 60, "", {}},
      {P::humanize, K::floating, "Transition Protection", 0, 100, 0.1f, 1, 0, "", {}},
      {P::vibrato, K::integer, "Vibrato", 1, 10, 1, 1, 5, "", {}},
      {P::formant, K::boolean, "Formant Compensation", 0, 1, 1, 1, 1, "", {}},
      {P::mix, K::floating, "Pitch Mix", 0, 100, 0.1f, 1, 100, "", {}},
      {P::cleanup, K::floating, "Cleanup", 0, 100, 0.1f, 1, 20, "", {}},
      {P::noiseFloor, K::floating, "Learned Noise Floor", -80, -30, 0.1f, 1, -55, "dBFS", {}},
      {P::highPass, K::floating, "Cleanup High Pass", 35, 160, 1, 1, 65, "Hz", {}},
      {P::targetLevel, K::floating, "Target Vocal RMS", -24, -12, 0.1f, 1, -18, "dBFS", {}},
      {P::output, K::floating, "Output", -12, 6, 0.1f, 1, 0, "dB", {}},
      {P::studioChain, K::boolean, "Corvane Studio Chain", 0, 1, 1, 1, 0, "", {}},
      {P::studioCharacter, K::floating, "Tube Mic Character", 0, 100, 0.1f, 1, 55, "", {}},
      {P::preampDrive, K::floating, "Class-A Drive", 0, 100, 0.1f, 1, 35, "", {}},
      {P::optoAmount, K::floating, "Optical Leveling", 0, 100, 0.1f, 1, 40, "", {}},
      {P::spatialEnable, K::boolean, "Spatial Imager", 0, 1, 1, 1, 0, "", {}},
      {P::spatialWidth, K::floating, "Imager Width", 0, 200, 0.1f, 1, 100, "%", {}},
      {P::spatialDepth, K::floating, "Imager Depth", 0, 100, 0.1f, 1, 0, "%", {}},
      {P::spatialAuto, K::floating, "Spatial Auto Weighting", 0, 100, 0.1f, 1, 0, "%", {}},
      {P::detect, K::boolean, "Detect", 0, 1, 1, 1, 0, "", {}},
      {P::spatialDetect, K::boolean, "Spatial Detect", 0, 1, 1, 1, 0, "", {}},
      {P::panDepth, K::choice, "Pan Depth", 0, 3, 1, 1, 2, "", {"-2.5 dB", "-3 dB", "-4.5 dB", "-6 dB"}},
      {P::deessEnable, K::boolean, "De-Esser", 0, 1, 1, 1, 0, "", {}},
      {P::deessAmount, K::floating, "De-Esser Amount", 0, 100, 0.1f, 1, 0, "", {}},
      {P::deessFreq, K::floating, "De-Esser Frequency", 3000, 9000, 10, 0.5f, 6000, "Hz", {}},
      {P::meterType,
       K::choice,
       "Meter Type",
       0,
       6,
       1,
       1,
       0,
       "",
       {"Peak", "RMS", "LUFS-M", "LUFS-S", "K-14", "K-20", "True Peak"}},
      {P::inputTrim, K::floating, "Input Trim", -24, 24, 0.1f, 1, 0, "dB", {}},
      {P::premixEnable, K::boolean, "Pre-Mix Enable", 0, 1, 1, 1, 0, "", {}},
      {P::sideHarmonics, K::floating, "M/S Depth", 0, 1, 0.5f, 1, 0, "", {}},
      {P::outputProtect, K::boolean, "Output Protection", 0, 1, 1, 1, 0, "", {}},
      {P::outputCeiling, K::floating, "Output Ceiling", -3, -0.1f, 0.1f, 1, -1, "dBTP", {}},
      {P::classic,
       K::choice,
       "Classic Analog Chain",
       0,
       3,
       1,
       1,
       0,
       "",
       {"Off", "Circuit 1", "Circuit 2 Low", "Circuit 2 High"}},
      {P::captureMode, K::choice, "Capture Profile", 0, 1, 1, 1, 1, "", {"Vocal", "Full Mix"}},
      {P::premixEnergy, K::floating, "Pre-Mix Energy", -12, 3, 0.01f, 1, 0, "dB", {}},
      {P::aurelleEnable, K::boolean, "AURELLE", 0, 1, 1, 1, 0, "", {}},
      {P::aurelleAmount, K::floating, "AURELLE Amount", 0, 100, 0.1f, 1, 0, "%", {}},
      {P::aurelleMode, K::choice, "AURELLE Character", 0, 2, 1, 1, 0, "", {"Natural", "Master", "Divine"}},
      {P::harmonyEnable, K::boolean, "Harmony", 0, 1, 1, 1, 0, "", {}},
      {P::harmonyAmount, K::floating, "Harmony Amount", 0, 100, 0.1f, 1, 0, "%", {}},
      {P::smoothEnable, K::boolean, "Smooth", 0, 1, 1, 1, 0, "", {}},
      {P::smoothDepth, K::floating, "Smooth Depth", 0, 100, 0.1f, 1, 0, "%", {}},
      {P::glueEnable, K::boolean, "Glue", 0, 1, 1, 1, 0, "", {}},
      {P::glueAmount, K::floating, "Glue Amount", 0, 100, 0.1f, 1, 0, "%", {}},
      {P::captureSource,
       K::choice,
       "Capture Source",
       0,
       7,
       1,
       1,
       1,
       "",
       {"Vocal", "Full Mix", "Bass", "Kick", "Snare", "Hi-Hat", "Percussion", "Instrument"}},
      {P::masterMix, K::floating, "Dry / Wet", 0, 100, 0.1f, 1, 100, "%", {}},
      {P::lowShelf, K::floating, "Low Shelf", 0, 100, 0.1f, 1, 50, "%", {}},
      {P::highShelf, K::floating, "High Shelf", 0, 100, 0.1f, 1, 50, "%", {}},
      {P::air, K::floating, "Air", 0, 100, 0.1f, 1, 0, "%", {}},
      {P::oversample, K::choice, "Oversampling", 0, 2, 1, 1, 0, "", {"Off", "2x", "4x"}},
      {P::referenceEnable, K::boolean, "Reference", 0, 1, 1, 1, 0, "", {}},
      {P::referenceDepth, K::floating, "Reference Depth", 0, 100, 0.1f, 1, 0, "%", {}},
      {P::overdriveMode, K::choice, "Overdrive", 0, 2, 1, 1, 0, "", {"Off", "Soft", "Hard"}},
      {P::loudnessTargetEnable, K::boolean, "Loudness Target", 0, 1, 1, 1, 0, "", {}},
      {P::loudnessTargetLufs, K::floating, "Loudness Target LUFS", -16, -8, 0.1f, 1, -10.4f, "LUFS", {}},
      {P::spectralMatchEnable, K::boolean, "Spectral Match", 0, 1, 1, 1, 0, "", {}},
      {P::widthEnable, K::boolean, "Widener", 0, 1, 1, 1, 0, "", {}},
      {P::widthAmount, K::floating, "Widener Amount", 0, 100, 0.1f, 1, 0, "%", {}},
  }};
  return rows;
}

// Turns one row into a parameter the caller owns. The id text comes from the shared table and not
// from the row, so a later lookup through `parameterIdText` finds the parameter under the same
// spelling.
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterRow& row) {
  // The 1 is JUCE's version hint, which Audio Unit builds use to keep the parameter order stable
  // when a later release adds parameters.
  const juce::ParameterID id{parameterIdText(row.id), 1};
  // The two capture-profile switches drive each other and the capture set-up: a host must not
  // automate them. The pre-mix energy is written by the mastering profile, not by automation.
  const bool meta = row.id == ParameterId::captureMode || row.id == ParameterId::captureSource;
  // Three parameters end up closed to automation: the two capture switches and the pre-mix energy.
  // The energy is not marked as meta, because that flag tells a host that changing one parameter
  // may change others.
  const bool automatable = !meta && row.id != ParameterId::premixEnergy;
  switch (row.kind) {
    case Kind::floating: {
      // Each `with…` call returns a changed copy and leaves its object alone, which is why the
      // result is assigned back for the side harmonics below.
      auto attributes =
          juce::AudioParameterFloatAttributes{}.withLabel(row.label).withAutomatable(automatable).withMeta(meta);
      // The side harmonics are a number with three positions, 0, 0.5 and 1, so the host is given
      // words for them in both directions. The two functions must stay inverse to each other, or
      // typing back a displayed word would change the setting.
      if (row.id == ParameterId::sideHarmonics)
        attributes = attributes.withStringFromValueFunction(&CorvaneMelodrixAudioProcessor::sideHarmonicsToText)
                         .withValueFromStringFunction(&CorvaneMelodrixAudioProcessor::sideHarmonicsFromText);
      // The final `false` turns symmetric skew off, so the skew bends the travel from the start of
      // the range. With a skew of 0.45 on 0 to 200 cents, the dial's middle gives 0.5^(1/0.45) =
      // 0.214, or about 42.9 cents; a skew of 1 would give 100.
      return std::make_unique<juce::AudioParameterFloat>(
          id, row.name, juce::NormalisableRange<float>(row.start, row.end, row.step, row.skew, false), row.defaultValue,
          attributes);
    }
    // A switch has no range to pass on, only its default, cut at 0.5 like `ParameterValues::on`.
    // Formant compensation is the one switch that starts on.
    case Kind::boolean:
      return std::make_unique<juce::AudioParameterBool>(
          id, row.name, row.defaultValue >= 0.5f,
          juce::AudioParameterBoolAttributes{}.withAutomatable(automatable).withMeta(meta));
    // JUCE derives the range from the number of texts, so the start and end of the row are not
    // read here. The default must be an index into those texts: 2 for the pan depth selects "-4.5
    // dB".
    case Kind::choice: {
      juce::StringArray choices;
      for (const char* choice : row.choices) choices.add(choice);
      return std::make_unique<juce::AudioParameterChoice>(
          id, row.name, choices, static_cast<int>(row.defaultValue),
          juce::AudioParameterChoiceAttributes{}.withAutomatable(automatable).withMeta(meta));
    }
    // Whole numbers step by one without skew, so the step and skew of the row go unread. Vibrato
    // runs from 1 to 10 and starts at 5.
    case Kind::integer:
      return std::make_unique<juce::AudioParameterInt>(
          id, row.name, static_cast<int>(row.start), static_cast<int>(row.end), static_cast<int>(row.defaultValue),
          juce::AudioParameterIntAttributes{}.withAutomatable(automatable).withMeta(meta));
  }
  // Reached only for a value outside the enumerators. The switch has no default case, so a
  // compiler can warn when a new kind is added without a branch.
  return nullptr;
}

}  // namespace

// Runs in the constructor's initialiser list while the parameter tree is being built, so it can
// rely on nothing but the static table, not on members of the processor.
juce::AudioProcessorValueTreeState::ParameterLayout CorvaneMelodrixAudioProcessor::createParameterLayout() {
  juce::AudioProcessorValueTreeState::ParameterLayout layout;
  for (std::size_t i = 0; i < parameterRows().size(); ++i) {
    const auto& row = parameterRows()[i];
    // The rows stand in host order, the order of the ids: a row out of place would give a host
    // the parameters in another order than every table that follows `ParameterId`.
    jassert(parameterIndex(row.id) == i);
    // The layout takes ownership, and the order of these calls becomes the order the host sees.
    layout.add(makeParameter(row));
  }
  return layout;
}

// The limits lie halfway between the three positions, so each value takes the word of its nearest
// one: 0.3 reads "Low" and 0.8 reads "High". The longest word has four letters, so the length
// limit is ignored.
juce::String CorvaneMelodrixAudioProcessor::sideHarmonicsToText(float value, int /*maximumLength*/) {
  // Written so that a value that is not a number falls through to the strongest setting.
  if (value < 0.25f) return "Off";
  if (value < 0.75f) return "Low";
  return "High";
}

// Looks for the word anywhere in the text, whatever its case, so "low" and "Low setting" both give
// 0.5. A text with neither word, an empty one or a bare number gives 0, which is "Off".
float CorvaneMelodrixAudioProcessor::sideHarmonicsFromText(const juce::String& text) {
  if (text.containsIgnoreCase("high")) return 1.0f;
  if (text.containsIgnoreCase("low")) return 0.5f;
  return 0.0f;
}
