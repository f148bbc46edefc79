/*
 * Compares the processor's live parameter list with a hand-written table of 60 rows, so that a
 * changed range, default, name or order shows up as a failing test. The tests pair the two lists
 * by position, which makes the row order part of what is checked. Further tests cover what the
 * table cannot express: the text conversion of one parameter, the curve of skewed ranges, the
 * upper limit of the ceiling, and the lookup between ids, enum values and value pointers. Each
 * test gets a freshly built processor from the fixture and reads it without preparing it for
 * audio.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processor/PluginProcessor.h"

namespace {

// One table row, filled by position, so reordering the fields would silently shift the values in
// the rows. Numbers are in the parameter's own units, not normalised to 0 to 1.
struct ExpectedParameter {
  const char* id;
  // Has to be one of the strings that kindOf returns, since the two are compared as text.
  const char* kind;
  const char* name;
  // Switches use 0 to 1 in steps of 1. A choice runs from 0 to its number of texts less one: "key"
  // has 13 texts and ends at 12. A skew of 1 is a straight line.
  double start, end, step, skew;
  double defaultValue;
  const char* label;
  // Stays empty unless the kind is "choice"; the table test checks both directions.
  std::vector<const char*> choices;
};

// Transcribed by hand from the product's parameter table (ids, display names, ranges, defaults,
// labels, choice texts), independently of the layout code.
const std::vector<ExpectedParameter> kExpected = {
    {"key",
     "choice",
     "Key",
     0,
     12,
     1,
     1,
     0,
     "",
     {"Auto", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}},
    {"scale",
     "choice",
     "Scale",
     0,
     6,
     1,
     1,
     0,
     "",
     {"Chromatic", "Major", "Natural Minor", "Harmonic Minor", "Melodic Minor", "Major Pentatonic",
      "Minor Pentatonic"}},
    {"amount", "float", "Correction", 0, 100, 0.1, 1, 0, "", {}},
    {"max_shift", "float", "Maximum Shift (cents)", 0, 200, 0.1, 0.45, 100, "", {}},
    {"retune", "float", "Retune (ms)", 0, 250, 0.1, 0.4, 60, "", {}},
    {"humanize", "float", "Transition Protection", 0, 100, 0.1, 1, 0, "", {}},
    {"vibrato", "int", "Vibrato", 1, 10, 1, 1, 5, "", {}},
    {"formant", "bool", "Formant Compensation", 0, 1, 1, 1, 1, "", {}},
    {"mix", "float", "Pitch Mix", 0, 100, 0.1, 1, 100, "", {}},
    {"cleanup", "float", "Cleanup", 0, 100, 0.1, 1, 20, "", {}},
    {"noise_floor", "float", "Learned Noise Floor", -80, -30, 0.1, 1, -55, "dBFS", {}},
    {"high_pass", "float", "Cleanup High Pass", 35, 160, 1, 1, 65, "Hz", {}},
    {"target_level", "float", "Target Vocal RMS", -24, -12, 0.1, 1, -18, "dBFS", {}},
    {"output", "float", "Output", -12, 6, 0.1, 1, 0, "dB", {}},
    {"studio_chain", "bool", "Corvane Studio Chain", 0, 1, 1, 1, 0, "", {}},
    {"studio_character", "float", "Tube Mic Character", 0, 100, 0.1, 1, 55, "", {}},
    {"preamp_drive", "float", "Class-A Drive", 0, 100, 0.1, 1, 35, "", {}},
    {"opto_amount", "float", "Optical Leveling", 0, 100, 0.1, 1, 40, "", {}},
    {"spatial_enable", "bool", "Spatial Imager", 0, 1, 1, 1, 0, "", {}},
    {"spatial_width", "float", "Imager Width", 0, 200, 0.1, 1, 100, "%", {}},
    {"spatial_depth", "float", "Imager Depth", 0, 100, 0.1, 1, 0, "%", {}},
    {"spatial_auto", "float", "Spatial Auto Weighting", 0, 100, 0.1, 1, 0, "%", {}},
    {"detect", "bool", "Detect", 0, 1, 1, 1, 0, "", {}},
    {"spatial_detect", "bool", "Spatial Detect", 0, 1, 1, 1, 0, "", {}},
    {"pan_depth", "choice", "Pan Depth", 0, 3, 1, 1, 2, "", {"-2.5 dB", "-3 dB", "-4.5 dB", "-6 dB"}},
    {"deess_enable", "bool", "De-Esser", 0, 1, 1, 1, 0, "", {}},
    {"deess_amount", "float", "De-Esser Amount", 0, 100, 0.1, 1, 0, "", {}},
    {"deess_freq", "float", "De-Esser Frequency", 3000, 9000, 10, 0.5, 6000, "Hz", {}},
    {"meter_type",
     "choice",
     "Meter Type",
     0,
     6,
     1,
     1,
     0,
     "",
     {"Peak", "RMS", "LUFS-M", "LUFS-S", "K-14", "K-20", "True Peak"}},
    {"input_trim", "float", "Input Trim", -24, 24, 0.1, 1, 0, "dB", {}},
    {"premix_enable", "bool", "Pre-Mix Enable", 0, 1, 1, 1, 0, "", {}},
    {"side_harmonics", "float", "M/S Depth", 0, 1, 0.5, 1, 0, "", {}},
    {"output_protect", "bool", "Output Protection", 0, 1, 1, 1, 0, "", {}},
    {"output_ceiling", "float", "Output Ceiling", -3, -0.1, 0.1, 1, -1, "dBTP", {}},
    {"classic",
     "choice",
     "Classic Analog Chain",
     0,
     3,
     1,
     1,
     0,
     "",
     {"Off", "Circuit 1", "Circuit 2 Low", "Circuit 2 High"}},
    {"capture_mode", "choice", "Capture Profile", 0, 1, 1, 1, 1, "", {"Vocal", "Full Mix"}},
    {"premix_energy", "float", "Pre-Mix Energy", -12, 3, 0.01, 1, 0, "dB", {}},
    {"aurelle_enable", "bool", "AURELLE", 0, 1, 1, 1, 0, "", {}},
    {"aurelle_amount", "float", "AURELLE Amount", 0, 100, 0.1, 1, 0, "%", {}},
    {"aurelle_mode", "choice", "AURELLE Character", 0, 2, 1, 1, 0, "", {"Natural", "Master", "Divine"}},
    {"harmony_enable", "bool", "Harmony", 0, 1, 1, 1, 0, "", {}},
    {"harmony_amount", "float", "Harmony Amount", 0, 100, 0.1, 1, 0, "%", {}},
    {"smooth_enable", "bool", "Smooth", 0, 1, 1, 1, 0, "", {}},
    {"smooth_depth", "float", "Smooth Depth", 0, 100, 0.1, 1, 0, "%", {}},
    {"glue_enable", "bool", "Glue", 0, 1, 1, 1, 0, "", {}},
    {"glue_amount", "float", "Glue Amount", 0, 100, 0.1, 1, 0, "%", {}},
    {"capture_source",
     "choice",
     "Capture Source",
     0,
     7,
     1,
     1,
     1,
     "",
     {"Vocal", "Full Mix", "Bass", "Kick", "Snare", "Hi-Hat", "Percussion", "Instrument"}},
    {"master_mix", "float", "Dry / Wet", 0, 100, 0.1, 1, 100, "%", {}},
    {"low_shelf", "float", "Low Shelf", 0, 100, 0.1, 1, 50, "%", {}},
    {"high_shelf", "float", "High Shelf", 0, 100, 0.1, 1, 50, "%", {}},
    {"air", "float", "Air", 0, 100, 0.1, 1, 0, "%", {}},
    {"oversample", "choice", "Oversampling", 0, 2, 1, 1, 0, "", {"Off", "2x", "4x"}},
    {"reference_enable", "bool", "Reference", 0, 1, 1, 1, 0, "", {}},
    {"reference_depth", "float", "Reference Depth", 0, 100, 0.1, 1, 0, "%", {}},
    {"overdrive_mode", "choice", "Overdrive", 0, 2, 1, 1, 0, "", {"Off", "Soft", "Hard"}},
    {"loudness_target_enable", "bool", "Loudness Target", 0, 1, 1, 1, 0, "", {}},
    {"loudness_target_lufs", "float", "Loudness Target LUFS", -16, -8, 0.1, 1, -10.4, "LUFS", {}},
    {"spectral_match_enable", "bool", "Spectral Match", 0, 1, 1, 1, 0, "", {}},
    {"width_enable", "bool", "Widener", 0, 1, 1, 1, 0, "", {}},
    {"width_amount", "float", "Widener Amount", 0, 100, 0.1, 1, 0, "%", {}},
};

// Finds the concrete JUCE class by trying casts. The four classes are siblings, none derived from
// another, so the order of the tests does not matter. A null pointer fails each cast and gives
// "other".
const char* kindOf(const juce::AudioProcessorParameter* parameter) {
  if (dynamic_cast<const juce::AudioParameterFloat*>(parameter) != nullptr) return "float";
  if (dynamic_cast<const juce::AudioParameterBool*>(parameter) != nullptr) return "bool";
  if (dynamic_cast<const juce::AudioParameterChoice*>(parameter) != nullptr) return "choice";
  if (dynamic_cast<const juce::AudioParameterInt*>(parameter) != nullptr) return "int";
  return "other";
}

// GoogleTest builds a new fixture object for each test, so a parameter moved in one test is back
// at its default in the next.
class ParameterLayoutTest : public ::testing::Test {
 protected:
  // Declared before the processor because members are built in order and destroyed in reverse:
  // JUCE's message system is up before the processor exists and outlives it.
  juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor processor;

  // The id has to exist in the layout, because the result is a reference made from the pointer
  // found. The check is an EXPECT since a GoogleTest ASSERT can only be used in a function
  // returning void.
  juce::RangedAudioParameter& parameter(const char* id) {
    auto* found = processor.parameterState.getParameter(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
  }
};

// Walks the host's list and the table in step, so a parameter inserted in the middle fails at that
// row and at the rows after it.
TEST_F(ParameterLayoutTest, HostSeesTheSixtyParametersInTableOrder) {
  const auto& parameters = processor.getParameters();
  // Both sizes are asserted, not just expected, because the loop indexes the table with the host
  // list's positions.
  ASSERT_EQ(parameters.size(), 60);
  ASSERT_EQ(kExpected.size(), 60u);
  for (int i = 0; i < parameters.size(); ++i) {
    const auto& expected = kExpected[static_cast<std::size_t>(i)];
    SCOPED_TRACE(expected.id);
    // The host's list holds the base class; id, range and plain-value conversion need the ranged
    // class.
    const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameters[i]);
    ASSERT_NE(ranged, nullptr);
    EXPECT_EQ(ranged->getParameterID(), expected.id);
    EXPECT_EQ(ranged->getVersionHint(), 1);
    EXPECT_STREQ(kindOf(ranged), expected.kind);
    // The argument is a maximum length, large enough that no name in the table is cut.
    EXPECT_EQ(ranged->getName(1000), expected.name);
    EXPECT_EQ(ranged->getLabel(), expected.label);
    const auto& range = ranged->getNormalisableRange();
    // The range holds floats and the table doubles, so exact equality would fail: 0.1 as a float
    // is off by about 1.5e-9.
    EXPECT_NEAR(range.start, expected.start, 1e-6);
    EXPECT_NEAR(range.end, expected.end, 1e-6);
    EXPECT_NEAR(range.interval, expected.step, 1e-6);
    EXPECT_NEAR(range.skew, expected.skew, 1e-6);
    EXPECT_FALSE(range.symmetricSkew);
    // getDefaultValue is normalised, so it is converted back through the skew. For max_shift, 100
    // of 200 is stored as 0.5^0.45 = 0.732, and 0.732^(1/0.45) gives half of the range, 100,
    // again.
    EXPECT_NEAR(ranged->convertFrom0to1(ranged->getDefaultValue()), expected.defaultValue, 1e-5);
    // Parameters start at their defaults.
    EXPECT_NEAR(ranged->convertFrom0to1(ranged->getValue()), expected.defaultValue, 1e-5);
    // The count is asserted first because the loop below indexes both lists.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(ranged)) {
      ASSERT_EQ(choice->choices.size(), static_cast<int>(expected.choices.size()));
      for (std::size_t c = 0; c < expected.choices.size(); ++c)
        EXPECT_EQ(choice->choices[static_cast<int>(c)], expected.choices[c]);
    } else {
      EXPECT_TRUE(expected.choices.empty());
    }
    // These two are the only meta parameters, JUCE's term for one whose change may move other
    // parameters.
    const bool captureSwitch =
        juce::String(expected.id) == "capture_mode" || juce::String(expected.id) == "capture_source";
    EXPECT_EQ(ranged->isMetaParameter(), captureSwitch);
    // Three rows are closed to host automation: the two capture choices and premix_energy, which
    // is not a meta parameter.
    EXPECT_EQ(ranged->isAutomatable(), !captureSwitch && juce::String(expected.id) != "premix_energy");
  }
}

// Repeats the table's totals as plain numbers, 33 + 16 + 10 + 1 = 60, so an edit made alike to the
// layout and the table still fails here.
TEST_F(ParameterLayoutTest, KindCountsAndOnlyFormantSwitchedOn) {
  int floats = 0, bools = 0, choices = 0, ints = 0, switchesOn = 0;
  for (auto* p : processor.getParameters()) {
    // Held as a std::string so that == compares characters; two const char pointers would compare
    // addresses. Each comparison below then adds 0 or 1.
    const std::string kind = kindOf(p);
    floats += kind == "float";
    bools += kind == "bool";
    choices += kind == "choice";
    ints += kind == "int";
    // A switch's default is normalised, so 0.5 and above counts as on.
    if (kind == "bool" && p->getDefaultValue() >= 0.5f) ++switchesOn;
  }
  EXPECT_EQ(floats, 33);
  EXPECT_EQ(bools, 16);
  EXPECT_EQ(choices, 10);
  EXPECT_EQ(ints, 1);
  EXPECT_EQ(switchesOn, 1);
  int labelled = 0;
  for (auto* p : processor.getParameters()) labelled += p->getLabel().isNotEmpty() ? 1 : 0;
  // In the table all 22 labels belong to float parameters; switches, choices and the int have
  // none.
  EXPECT_EQ(labelled, 22);
  EXPECT_GE(parameter("formant").getDefaultValue(), 0.5f);
}

// Fixes the words at the borders: Off below 0.25, Low from 0.25, High from 0.75. NaN has to read
// as High, the result of less-than tests that all come out false.
TEST_F(ParameterLayoutTest, SideHarmonicsText) {
  auto& sideHarmonics = parameter("side_harmonics");
  const struct {
    float value;
    const char* text;
  } toText[] = {{0.0f, "Off"},    {0.2f, "Off"},   {0.25f, "Low"}, {0.5f, "Low"},
                {0.7499f, "Low"}, {0.75f, "High"}, {1.0f, "High"}, {std::nanf(""), "High"}};
  for (const auto& row : toText) {
    // The second argument, 2, must not shorten the result: "High" is expected whole.
    EXPECT_EQ(CorvaneMelodrixAudioProcessor::sideHarmonicsToText(row.value, 2), row.text) << row.value;
    // The parameter's range is 0…1, so its normalised value is the value itself.
    if (!std::isnan(row.value)) {
      EXPECT_EQ(sideHarmonics.getText(row.value, 1000), row.text) << row.value;
    }
  }
  // The search ignores case and accepts a match inside a longer word, so "below" gives Low. High
  // wins when both words occur, whatever comes with it. A broken word such as "hig h", or no
  // match, gives 0.
  const struct {
    const char* text;
    float value;
  } fromText[] = {{"High", 1.0f}, {"HIGH and low", 1.0f}, {"hIgHlOw", 1.0f}, {"Low", 0.5f},    {"below", 0.5f},
                  {"FLOW", 0.5f}, {"Off", 0.0f},          {"", 0.0f},        {"medium", 0.0f}, {"hig h", 0.0f}};
  for (const auto& row : fromText) {
    EXPECT_EQ(CorvaneMelodrixAudioProcessor::sideHarmonicsFromText(row.text), row.value) << row.text;
    EXPECT_EQ(sideHarmonics.getValueForText(row.text), row.value) << row.text;
  }
  // A step of 0.5 holds the value at 0, 0.5 or 1.
  EXPECT_EQ(sideHarmonics.convertFrom0to1(0.3f), 0.5f);
  // 0.2 is 0.4 of a step and rounds down to 0; 0.8 is 1.6 steps and rounds up to two, which is 1.
  // The rounding therefore turns at 0.25 and 0.75, the same points at which the text changes.
  EXPECT_EQ(sideHarmonics.convertFrom0to1(0.2f), 0.0f);
  EXPECT_EQ(sideHarmonics.convertFrom0to1(0.8f), 1.0f);
}

// The table test compares only the skew numbers; this one checks the curve they produce. A skew
// below 1 spends more of the travel on the low values.
TEST_F(ParameterLayoutTest, SkewedRangesAtHalfTravel) {
  // value = start + (end - start)·0.5^(1/skew), snapped to the step, worked out by hand:
  // retune 250·0.5^2.5 = 44.19 → 44.2; max_shift 200·0.5^(1/0.45) = 42.87 → 42.9;
  // deess_freq 3000 + 6000·0.25 = 4500.
  const struct {
    const char* id;
    float expected;
  } rows[] = {{"retune", 44.2f}, {"max_shift", 42.9f}, {"deess_freq", 4500.0f}};
  // The tolerance is tight enough to prove the snapping: unsnapped, retune would be 44.194 and
  // miss 44.2 by about 0.006.
  for (const auto& row : rows) EXPECT_NEAR(parameter(row.id).convertFrom0to1(0.5f), row.expected, 1e-3) << row.id;
}

TEST_F(ParameterLayoutTest, OutputCeilingCannotReachZero) {
  auto& ceiling = parameter("output_ceiling");
  EXPECT_NEAR(ceiling.convertFrom0to1(1.0f), -0.1f, 1e-6);
  // A request for 0 lies above the range, so it is limited to the top of the range and comes back
  // as -0.1.
  EXPECT_NEAR(ceiling.convertFrom0to1(ceiling.convertTo0to1(0.0f)), -0.1f, 1e-6);
}

// Ties the id list, the enum, the cached value pointers and the state tree to one order. The loop
// indexes the table too, so the id list must not be longer than it.
TEST_F(ParameterLayoutTest, ValuePointersFollowTheIds) {
  for (std::size_t i = 0; i < kParameterIds.size(); ++i) {
    EXPECT_STREQ(kParameterIds[i].text, kExpected[i].id);
    EXPECT_EQ(parameterIndex(kParameterIds[i].id), i);
    // Compares addresses, not values: both sides have to be the same atomic, so that a change made
    // through the state is seen by code reading the cached pointer.
    EXPECT_EQ(processor.parameterValues[i], processor.parameterState.getRawParameterValue(kParameterIds[i].text));
    // Needed as well as the line above, which would also pass if both pointers were null.
    ASSERT_NE(processor.parameterValues[i], nullptr);
    EXPECT_EQ(parameterIdFromText(kExpected[i].id), kParameterIds[i].id);
  }
  // An unknown id has to be reported as absent, by an empty optional here and a null pointer
  // below, not mapped to some parameter.
  EXPECT_FALSE(parameterIdFromText("no_such_parameter").has_value());
  EXPECT_EQ(processor.parameterState.getRawParameterValue("no_such_parameter"), nullptr);
  EXPECT_STREQ(parameterIdText(ParameterId::outputCeiling), "output_ceiling");
  EXPECT_NEAR(processor.parameterValues.value(ParameterId::loudnessTargetLufs), -10.4f, 1e-6);
}

}  // namespace
