/*
 * Checks how the processor's state survives saving and loading, by comparing bytes, parsed XML,
 * parameter values and internal flags. A saved block is four magic bytes, a little-endian length,
 * XML text and a closing zero; the writing tests take such a block apart. The reading tests go the
 * other way: they build a document as text, wrap it in the container, load it into a new processor
 * and look at its parameters, live tree and atomics. The last tests cover child lookup by id and
 * the revert to the values held from before a learn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "processor/PluginProcessor.h"
#include "tests/processor/StateTestSupport.h"

namespace {

using namespace corvane::test;

class SavedStateTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so JUCE is initialised before the test body
  // runs and shut down only after the processors local to that body are destroyed.
  juce::ScopedJuceInitialiser_GUI juce;
};

// Goes through the framework's own reader, so a block it cannot parse comes back as null. Tests
// that dereference the result directly rely on the block having just been written by a save.
std::unique_ptr<juce::XmlElement> documentOf(const juce::MemoryBlock& block) {
  return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

// Joins four bytes, lowest first, whatever the host's byte order: 0x10 0x02 0x00 0x00 gives 16 +
// 512 = 528. The top byte is widened to unsigned before its shift, because a value of 0x80 or more
// would otherwise move into the sign bit of an int. The block must hold at least offset + 4 bytes.
std::uint32_t littleEndianAt(const juce::MemoryBlock& block, std::size_t offset) {
  const auto* b = static_cast<const std::uint8_t*>(block.getData()) + offset;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

//==================================================================================================
// Writing

TEST_F(SavedStateTest, AFreshSaveIsTheFrameworksContainerAroundTheDocumentedDocument) {
  CorvaneMelodrixAudioProcessor p;
  const auto block = save(p);

  // Eight header bytes and the closing zero are the least a container can hold. Stopping here
  // keeps the reads of the length and of the last byte inside the block.
  ASSERT_GE(block.getSize(), 9u);
  EXPECT_EQ(std::memcmp(block.getData(), "VC2!", 4), 0);
  // The stored length counts the text alone, without the eight header bytes and the closing zero:
  // a block of 109 bytes stores 100.
  EXPECT_EQ(littleEndianAt(block, 4), block.getSize() - 9);
  EXPECT_EQ(static_cast<const char*>(block.getData())[block.getSize() - 1], 0);

  // The framework writes the same document back to exactly these bytes: declaration, the space
  // after it, one line, the closing zero.
  const auto document = documentOf(block);
  ASSERT_NE(document, nullptr);
  juce::MemoryBlock rewritten;
  juce::AudioProcessor::copyXmlToBinary(*document, rewritten);
  EXPECT_EQ(rewritten, block);
  const juce::String text(static_cast<const char*>(block.getData()) + 8, littleEndianAt(block, 4));
  EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CORVANE_STATE ")) << text.substring(0, 80);

  EXPECT_EQ(document->getTagName(), "CORVANE_STATE");
  // The order matters as well as the values, since the loop below compares by index. The
  // fractional entries are floats widened to double, because that is what the document carries:
  // 0.8f widens to about 0.800000012, which an exact comparison with the double 0.8 would reject.
  const struct {
    const char* name;
    double value;
  } rootAttributes[] = {{"front_controls_version", 3},
                        {"overall_bpm", 0},
                        {"overall_bpm_confidence", 0},
                        {"mastering_profile_schema", 1},
                        {"mastering_profile_active", 0},
                        {"mastering_profile_version", 0},
                        {"mastering_profile_confidence", 0},
                        {"mastering_predicted_peak_control_db", 0},
                        {"mastering_output_release_ms", 120},
                        {"mastering_transient_preservation", static_cast<double>(0.8f)},
                        {"mastering_bass_weight_db", static_cast<double>(3.8f)},
                        {"mastering_warmth_db", static_cast<double>(0.7f)},
                        {"mastering_foundation_energy_db", static_cast<double>(2.31f)}};
  // Has to stop the test on a mismatch: the loop runs to the document's attribute count and would
  // index past the end of the table if the document had one more.
  ASSERT_EQ(document->getNumAttributes(), static_cast<int>(std::size(rootAttributes)));
  for (int i = 0; i < document->getNumAttributes(); ++i) {
    EXPECT_EQ(document->getAttributeName(i), rootAttributes[i].name);
    EXPECT_EQ(document->getAttributeValue(i).getDoubleValue(), rootAttributes[i].value) << rootAttributes[i].name;
  }

  // Stops the test on a wrong count, since getChildElement returns null past the last child and
  // the loop dereferences it. Comparing ids by index also pins the children to the order of
  // kParameterDefaults.
  ASSERT_EQ(document->getNumChildElements(), 60);
  for (int i = 0; i < 60; ++i) {
    const auto* child = document->getChildElement(i);
    EXPECT_EQ(child->getTagName(), "PARAM");
    EXPECT_EQ(child->getNumAttributes(), 2);
    EXPECT_EQ(child->getStringAttribute("id"), kParameterDefaults[static_cast<std::size_t>(i)].id);
    // The value is the parameter's own, the default after its range's round trip.
    EXPECT_NEAR(child->getDoubleAttribute("value"),
                static_cast<double>(kParameterDefaults[static_cast<std::size_t>(i)].value), 1e-5)
        << kParameterDefaults[static_cast<std::size_t>(i)].id;
  }
}

// The lockout changes only what is written for the active flag. The first save shows the flag
// going out as 1, so the later 0 comes from the lockout; the version is still written as 1.
TEST_F(SavedStateTest, TheSavedProfileIsWithheldWhileCaptureIsLockedOut) {
  CorvaneMelodrixAudioProcessor p;
  p.masteringProfileActive = true;
  p.masteringProfileVersion = 1;
  EXPECT_EQ(documentOf(save(p))->getIntAttribute("mastering_profile_active"), 1);
  p.captureLockout = true;
  EXPECT_EQ(documentOf(save(p))->getIntAttribute("mastering_profile_active"), 0);
  EXPECT_EQ(documentOf(save(p))->getIntAttribute("mastering_profile_version"), 1);
}

// The second processor starts fresh, so its save can only match if the values set here travel
// through the document and back. Equal bytes also require the same order of attributes and
// children and the same number formatting. The capture source stays at its default, under which a
// profile may be loaded.
TEST_F(SavedStateTest, SaveLoadSaveGivesIdenticalBytes) {
  CorvaneMelodrixAudioProcessor source;
  setPlain(source, "cleanup", 63.2f);
  setPlain(source, "deess_enable", 1.0f);
  setPlain(source, "deess_amount", 41.5f);
  setPlain(source, "harmony_enable", 1.0f);
  setPlain(source, "harmony_amount", 12.0f);
  setPlain(source, "loudness_target_lufs", -13.7f);
  setPlain(source, "key", 7.0f);
  setPlain(source, "premix_enable", 1.0f);
  source.overallBpm = 93.5f;
  source.overallBpmConfidence = 0.62f;
  source.masteringProfileActive = true;
  source.masteringProfileVersion = 1;
  source.masteringProfileConfidence = 0.71f;
  source.masteringPredictedPeakControlDb = 2.2f;
  source.masteringProfileRelease = 110.0f;
  source.masteringProfileTransient = 0.7f;
  source.masteringProfileBassWeight = 4.4f;
  source.masteringProfileWarmth = -1.1f;
  source.masteringProfileFoundation = 1.9f;
  const auto first = save(source);

  CorvaneMelodrixAudioProcessor other;
  other.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
  EXPECT_EQ(save(other), first);
  EXPECT_EQ(other.overallBpm.load(), 93.5f);
  EXPECT_TRUE(other.masteringProfileActive.load());
  EXPECT_EQ(other.masteringProfileBassWeight.load(), 4.4f);
  // A load that applies a mastering profile also marks the capture as finished: state 2 with
  // progress 1. A load that applies none leaves both at 0, as the table in
  // TempoAndMasteringProfileAreReadSafely expects.
  EXPECT_EQ(other.captureState.load(), 2);
  EXPECT_EQ(other.captureProgress.load(), 1.0f);

  // Loading into the processor that wrote it changes nothing either.
  source.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
  EXPECT_EQ(save(source), first);
  // Saving a second time without a load in between shows that a save does not itself alter what
  // the next one writes.
  EXPECT_EQ(save(source), first);
}

//==================================================================================================
// Reading: migration, one fixture per rule

struct MigrationCase {
  const char* name;
  const char* document;  // the root element
  std::vector<std::pair<const char*, float>> expected;
};

// Takes the value as text so that cases can hold what no float could supply, such as "garbage" or
// "1e400". Nothing is escaped, so id and value must not contain quotes or markup characters.
std::string paramChild(const char* id, const char* value) {
  return std::string("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

// Each case pairs a document with the parameter values expected after loading it; parameters a
// case does not list are not checked. The same input can end differently by version: de-esser
// switch 0 with amount 40 becomes 0 and 0 under version 0, 1 and 40 under version 1, and stays 0
// and 40 under version 2.
TEST_F(SavedStateTest, EachMigrationRuleReadsBackAsDocumented) {
  // Version 3 documents name both capture parameters and pre-mix unless a case is about them.
  const std::string both =
      paramChild("capture_mode", "1") + paramChild("capture_source", "1") + paramChild("premix_enable", "0");
  // Version 0 does not get the shared children, because its cases derive the capture source from
  // the capture mode, and a source already in the document would blur that. The version 1 and 2
  // prefixes include them; version 3 cases add them one by one, since some of them test what
  // happens when one is absent.
  const std::string v0 = "<CORVANE_STATE front_controls_version=\"0\">";
  const std::string v1 = "<CORVANE_STATE front_controls_version=\"1\">" + both;
  const std::string v2 = "<CORVANE_STATE front_controls_version=\"2\">" + both;
  const std::string v3 = "<CORVANE_STATE front_controls_version=\"3\">";
  const std::string end = "</CORVANE_STATE>";

  // When both capture parameters are present the source decides and the mode follows: source 5
  // with mode 1 ends as source 5, mode 0. In the non-finite case "1e400" overflows a double and so
  // counts as infinite, giving high_pass its default 65, while finite values are only clamped: 500
  // becomes 100 and -30 becomes -24. Blanks around a number, as in " 12.5 ", do no harm.
  const std::vector<std::pair<std::string, std::vector<std::pair<const char*, float>>>> cases = {
      // Version 0: an enable switch gates its amount, then the switch follows the amount.
      {v0 + paramChild("deess_enable", "0") + paramChild("deess_amount", "40") + end,
       {{"deess_amount", 0}, {"deess_enable", 0}}},
      {v0 + paramChild("deess_enable", "1") + paramChild("deess_amount", "0") + end,
       {{"deess_amount", 28}, {"deess_enable", 1}}},
      {v0 + paramChild("deess_enable", "1") + paramChild("deess_amount", "40") + end,
       {{"deess_amount", 40}, {"deess_enable", 1}}},
      {v0 + paramChild("aurelle_enable", "0") + paramChild("aurelle_amount", "50") + end,
       {{"aurelle_amount", 0}, {"aurelle_enable", 0}}},
      {v0 + paramChild("aurelle_enable", "1") + paramChild("aurelle_amount", "50") + end,
       {{"aurelle_amount", 50}, {"aurelle_enable", 1}}},
      {v0 + paramChild("glue_enable", "1") + paramChild("glue_amount", "30") + paramChild("smooth_enable", "0") +
           paramChild("smooth_depth", "30") + end,
       {{"glue_amount", 30}, {"glue_enable", 1}, {"smooth_depth", 0}, {"smooth_enable", 0}}},
      {v0 + paramChild("harmony_enable", "1") + end, {{"harmony_amount", 0}, {"harmony_enable", 0}}},
      // Version 0: the capture source comes from the old on/off capture mode.
      {v0 + paramChild("capture_mode", "0") + end, {{"capture_source", 0}, {"capture_mode", 0}}},
      {v0 + paramChild("capture_mode", "1") + end, {{"capture_source", 1}, {"capture_mode", 1}}},
      // Version 1: switches follow amounts, an enabled de-esser without amount gets 28.
      {v1 + paramChild("deess_enable", "0") + paramChild("deess_amount", "40") + paramChild("glue_enable", "1") +
           paramChild("glue_amount", "0") + end,
       {{"deess_enable", 1}, {"deess_amount", 40}, {"glue_enable", 0}, {"glue_amount", 0}}},
      {v1 + paramChild("deess_enable", "1") + paramChild("deess_amount", "0") + paramChild("harmony_enable", "0") +
           paramChild("harmony_amount", "30") + end,
       {{"deess_enable", 1}, {"deess_amount", 28}, {"harmony_enable", 1}}},
      // Version 2: only harmony and smooth follow their amounts.
      {v2 + paramChild("harmony_enable", "1") + paramChild("harmony_amount", "0") + paramChild("deess_enable", "0") +
           paramChild("deess_amount", "40") + paramChild("smooth_enable", "0") + paramChild("smooth_depth", "20") + end,
       {{"harmony_enable", 0}, {"deess_enable", 0}, {"deess_amount", 40}, {"smooth_enable", 1}}},
      // Version 3: nothing migrates.
      {v3 + both + paramChild("glue_enable", "1") + paramChild("glue_amount", "0") + end, {{"glue_enable", 1}}},
      // Whatever the version: a missing pre-mix switch turns pre-mix on, a missing capture mode
      // means a vocal capture.
      {v3 + paramChild("capture_mode", "1") + paramChild("capture_source", "1") + end, {{"premix_enable", 1}}},
      {v3 + paramChild("premix_enable", "0") + paramChild("capture_source", "1") + end,
       {{"capture_source", 0}, {"capture_mode", 0}, {"premix_enable", 0}}},
      // The two capture parameters end consistent.
      {v3 + paramChild("capture_mode", "1") + paramChild("capture_source", "5") + paramChild("premix_enable", "0") +
           end,
       {{"capture_source", 5}, {"capture_mode", 0}}},
      // Values the document lacks take their defaults, whatever the processor had.
      {v3 + both + end, {{"cleanup", 20}, {"key", 0}}},
      // Values that are not finite numbers take the default; finite ones are clamped by the range.
      {v3 + both + paramChild("cleanup", "nan") + paramChild("output", "inf") + paramChild("retune", "-inf") +
           paramChild("noise_floor", "garbage") + paramChild("high_pass", "1e400") + paramChild("amount", "500") +
           paramChild("target_level", "-30") + paramChild("air", " 12.5 ") + end,
       {{"cleanup", 20},
        {"output", 0},
        {"retune", 60},
        {"noise_floor", -55},
        {"high_pass", 65},
        {"amount", 100},
        {"target_level", -24},
        {"air", 12.5f}}},
      {v3 + both + "<PARAM id=\"cleanup\"/>" + end, {{"cleanup", 20}}},
  };

  for (const auto& [document, expected] : cases) {
    CorvaneMelodrixAudioProcessor p;
    p.captureProfile = 1;  // as preparation leaves it for the default capture source
    // Moves two parameters off their defaults before the load. Without this, the case expecting
    // cleanup 20 and key 0 from a document that names neither would also pass if the load left
    // absent parameters alone.
    setPlain(p, "cleanup", 77.0f);
    setPlain(p, "key", 3.0f);
    load(p, containerAroundDocument(document));
    for (const auto& [id, value] : expected) EXPECT_FLOAT_EQ(valueOf(p, id), value) << id << " in " << document;
    // The live tree carries version 3 after a load of an older document too. Otherwise the next
    // save would label migrated values with the old version, and loading that save would migrate
    // them a second time.
    EXPECT_EQ(static_cast<int>(p.parameterState.state.getProperty("front_controls_version")), 3) << document;
  }
}

// Covers the older root name in three spellings and the current one in lower case. Whichever was
// read, the live tree must end up with the current type, because later saves take their tag from
// the state and should not bring the old name back.
TEST_F(SavedStateTest, TheLegacyRootAndAnyCaseOfTheRootAreRead) {
  for (const char* tag : {"ELVARA_VOCAL_STATE", "elvara_vocal_state", "Elvara_Vocal_State", "corvane_state"}) {
    CorvaneMelodrixAudioProcessor p;
    const std::string document = std::string("<") + tag + " front_controls_version=\"3\" overall_bpm=\"101\">" +
                                 paramChild("capture_mode", "1") + paramChild("capture_source", "1") +
                                 paramChild("premix_enable", "0") + paramChild("cleanup", "44") + "</" + tag + ">";
    load(p, containerAroundDocument(document));
    EXPECT_FLOAT_EQ(valueOf(p, "cleanup"), 44.0f) << tag;
    EXPECT_EQ(p.overallBpm.load(), 101.0f) << tag;
    EXPECT_EQ(p.parameterState.state.getType().toString(), "CORVANE_STATE") << tag;
    EXPECT_EQ(documentOf(save(p))->getTagName(), "CORVANE_STATE") << tag;
  }
}

// Old pitch settings are removed from the live tree, both as children and as the root property,
// while anything else the processor does not know is carried along: a parameter child, a child of
// another type and a root attribute.
TEST_F(SavedStateTest, LegacyPitchChildrenAreDroppedAndUnknownChildrenKept) {
  CorvaneMelodrixAudioProcessor p;
  const std::string document = "<CORVANE_STATE front_controls_version=\"3\" vibrato_range_version=\"2\" extra=\"x\">" +
                               paramChild("capture_mode", "1") + paramChild("transpose", "3") +
                               paramChild("mode", "1") + paramChild("pitch_bypass", "1") +
                               paramChild("future_knob", "7") + "<NOTE id=\"note\" text=\"hi\"/>" +
                               paramChild("premix_enable", "0") + "</CORVANE_STATE>";
  load(p, containerAroundDocument(document));

  const auto& state = p.parameterState.state;
  EXPECT_FALSE(CorvaneMelodrixAudioProcessor::findParameterChild(state, "transpose").isValid());
  EXPECT_FALSE(CorvaneMelodrixAudioProcessor::findParameterChild(state, "mode").isValid());
  EXPECT_FALSE(CorvaneMelodrixAudioProcessor::findParameterChild(state, "pitch_bypass").isValid());
  EXPECT_FALSE(state.hasProperty("vibrato_range_version"));
  EXPECT_EQ(state.getProperty("extra").toString(), "x");

  const auto saved = documentOf(save(p));
  // The 60 parameters come first, then the two unknown children in the order the document had
  // them: future_knob at index 60 and NOTE at 61. The three pitch children do not count, and a
  // smaller number would make the lookups below return null.
  ASSERT_EQ(saved->getNumChildElements(), 62);
  EXPECT_EQ(saved->getChildElement(60)->getStringAttribute("id"), "future_knob");
  EXPECT_EQ(saved->getChildElement(60)->getStringAttribute("value"), "7");
  EXPECT_EQ(saved->getChildElement(61)->getTagName(), "NOTE");
  EXPECT_EQ(saved->getStringAttribute("extra"), "x");

  // As documented, an unknown child stays in the live tree through a later load that lacks it.
  load(p, containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\">" + paramChild("capture_mode", "1") +
                                  paramChild("premix_enable", "0") + "</CORVANE_STATE>"));
  EXPECT_TRUE(CorvaneMelodrixAudioProcessor::findParameterChild(p.parameterState.state, "future_knob").isValid());
}

// Children without an id cannot be matched by one, so a load has to recognise those already in the
// tree. Of the three notes two are identical, and both must be kept: merging equal ones would lose
// a note, and appending on each load would grow the tree.
TEST_F(SavedStateTest, AChildWithoutIdIsKeptOnceThroughRepeatedSavesAndLoads) {
  CorvaneMelodrixAudioProcessor p;
  load(p, containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\">" + paramChild("capture_mode", "1") +
                                  "<NOTE text=\"kept\"/><NOTE text=\"kept\"/><NOTE text=\"other\"/></CORVANE_STATE>"));
  const auto first = save(p);
  // 60 parameters plus three notes. Had the loads below added the notes again, the next save would
  // hold 66 children and differ from the first.
  ASSERT_EQ(documentOf(first)->getNumChildElements(), 63);
  for (int round = 0; round < 3; ++round) {
    p.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    EXPECT_EQ(save(p), first) << round;
  }
}

// Tempo is limited to 0 to 400 and its confidence to 0 to 1, and a value that is not finite
// becomes 0 rather than the nearer limit, so a confidence of "inf" gives 0, not 1. A profile is
// applied only with schema 1, version 1, the active flag and a full-mix capture source; its
// release is then held between 55 and 250.
TEST_F(SavedStateTest, TempoAndMasteringProfileAreReadSafely) {
  const std::string params =
      paramChild("capture_mode", "1") + paramChild("capture_source", "1") + paramChild("premix_enable", "0");
  // Ends in a space because the cases append further attributes directly behind it.
  const std::string fullProfile =
      "mastering_profile_schema=\"1\" mastering_profile_version=\"1\" mastering_profile_active=\"1\" ";
  struct Case {
    // Spliced into the opening tag after the version attribute, and also used as the message that
    // identifies a failing case.
    std::string rootAttributes;
    std::string parameters;
    float bpm;
    float bpmConfidence;
    // Decides four expectations at once: the active flag, the profile version, the capture state
    // and the capture progress.
    bool profileApplied;
    float release;
    float transient;
  };
  const std::vector<Case> cases = {
      {"overall_bpm=\"520\" overall_bpm_confidence=\"3\"", params, 400.0f, 1.0f, false, 120.0f, 0.8f},
      {"overall_bpm=\"-3\" overall_bpm_confidence=\"-1\"", params, 0.0f, 0.0f, false, 120.0f, 0.8f},
      {"overall_bpm=\"nan\" overall_bpm_confidence=\"inf\"", params, 0.0f, 0.0f, false, 120.0f, 0.8f},
      {fullProfile + "mastering_output_release_ms=\"20\" mastering_transient_preservation=\"nan\"", params, 0.0f, 0.0f,
       true, 55.0f, 0.8f},
      {fullProfile + "mastering_output_release_ms=\"400\" mastering_transient_preservation=\"0.7\"", params, 0.0f, 0.0f,
       true, 250.0f, 0.7f},
      // Only a full mix carries a mastering profile.
      {fullProfile + "mastering_output_release_ms=\"90\"",
       paramChild("capture_mode", "0") + paramChild("capture_source", "0") + paramChild("premix_enable", "0"), 0.0f,
       0.0f, false, 120.0f, 0.8f},
      {"mastering_profile_schema=\"2\" mastering_profile_version=\"1\" mastering_profile_active=\"1\"", params, 0.0f,
       0.0f, false, 120.0f, 0.8f},
      {"mastering_profile_schema=\"1\" mastering_profile_version=\"2\" mastering_profile_active=\"1\"", params, 0.0f,
       0.0f, false, 120.0f, 0.8f},
      {"mastering_profile_schema=\"1\" mastering_profile_version=\"1\" mastering_profile_active=\"0\"", params, 0.0f,
       0.0f, false, 120.0f, 0.8f},
  };
  for (const auto& c : cases) {
    CorvaneMelodrixAudioProcessor p;
    // A release that is neither the default nor a value from the table. A refused profile must
    // bring it back to 120; if the load merely skipped the profile, 99 would remain.
    p.masteringProfileRelease = 99.0f;
    load(p, containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\" " + c.rootAttributes + ">" +
                                    c.parameters + "</CORVANE_STATE>"));
    EXPECT_EQ(p.overallBpm.load(), c.bpm) << c.rootAttributes;
    EXPECT_EQ(p.overallBpmConfidence.load(), c.bpmConfidence) << c.rootAttributes;
    EXPECT_EQ(p.masteringProfileActive.load(), c.profileApplied) << c.rootAttributes;
    // Expects 0 after a refusal, also where the document says version 2: the number from a refused
    // profile must not be taken over.
    EXPECT_EQ(p.masteringProfileVersion.load(), c.profileApplied ? 1 : 0) << c.rootAttributes;
    EXPECT_EQ(p.masteringProfileRelease.load(), c.release) << c.rootAttributes;
    EXPECT_EQ(p.masteringProfileTransient.load(), c.transient) << c.rootAttributes;
    EXPECT_EQ(p.captureState.load(), c.profileApplied ? 2 : 0) << c.rootAttributes;
    EXPECT_EQ(p.captureProgress.load(), c.profileApplied ? 1.0f : 0.0f) << c.rootAttributes;
    // The stage reset is requested by each of these loads, whether or not the profile was applied.
    EXPECT_TRUE(p.stageResetRequest.load()) << c.rootAttributes;
  }
}

// The document meets the conditions under which a profile is applied elsewhere: schema, version
// and active flag are 1 and the capture source is the full mix. The missing pre-mix switch turns
// pre-mix on, which SaveLoadSaveGivesIdenticalBytes shows to be no obstacle. What turns the
// profile away is therefore the state set on the processor beforehand.
TEST_F(SavedStateTest, ALockedOutCaptureLoadsNoProfile) {
  CorvaneMelodrixAudioProcessor p;
  p.offlineRenderCount = 1;
  p.captureLockout = true;
  load(p, containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\" mastering_profile_schema=\"1\" "
                                  "mastering_profile_version=\"1\" mastering_profile_active=\"1\">" +
                                  paramChild("capture_mode", "1") + paramChild("capture_source", "1") +
                                  "</CORVANE_STATE>"));
  EXPECT_FALSE(p.masteringProfileActive.load());
  EXPECT_EQ(p.captureState.load(), 0);
}

TEST_F(SavedStateTest, TheLoadHandsTheOverdriveItsModeAndRequestsAStageReset) {
  CorvaneMelodrixAudioProcessor p;
  load(p, containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\">" + paramChild("overdrive_mode", "2") +
                                  paramChild("capture_mode", "1") + "</CORVANE_STATE>"));
  // Reads the settings back from the parameters after the load. The document's value 2 is expected
  // as mode 1 here, so the two numbers are not interchangeable. The drive is not in the document
  // and comes from the parameters' defaults.
  const auto settings = p.overdriveSettingsFromParameters();
  EXPECT_EQ(settings.mode, 1);
  EXPECT_EQ(settings.drive, 1.0);
  EXPECT_TRUE(p.stageResetRequest.load());
}

//==================================================================================================
// Reading: what must change nothing

TEST_F(SavedStateTest, UnreadableDataLeavesTheParametersAndEndsLearnsAndCapture) {
  // A container that loads properly, from which the damaged ones are made by changing one thing
  // each, so that a refusal can be put down to that change.
  const auto good = containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\">" +
                                            paramChild("cleanup", "50") + "</CORVANE_STATE>");
  auto wrongMagic = good;
  wrongMagic[0] = 'X';
  // Overwrites bytes 4 to 7, the length field, and leaves the text behind it whole.
  auto zeroLength = good;
  std::fill(zeroLength.begin() + 4, zeroLength.begin() + 8, 0);
  // Byte 7 is the top byte of the little-endian length, so this adds 0x80000000 to whatever the
  // lower three bytes say. Unlike the other damaged copies this one must still load, which is why
  // it is checked apart from the table.
  auto highBitLength = good;
  highBitLength[7] = 0x80;  // a length the framework would read as negative: the text is cut to the data
  // Keeps the first half of the bytes, so the stored length promises more than is there and the
  // text breaks off before its root is closed.
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"eight bytes", {'V', 'C', '2', '!', 1, 0, 0, 0}},
      {"nine bytes, wrong magic", {'V', 'C', '3', '!', 1, 0, 0, 0, '<'}},
      {"wrong magic", wrongMagic},
      {"zero length", zeroLength},
      {"truncated", truncated},
      {"not XML", containerAround("this is not a document")},
      {"empty text", containerAround("")},
      {"unrecognised root", containerAroundDocument("<OTHER_STATE>" + paramChild("cleanup", "50") + "</OTHER_STATE>")},
      {"unclosed root", containerAroundDocument("<CORVANE_STATE>" + paramChild("cleanup", "50"))},
  };
  for (const auto& c : cases) {
    CorvaneMelodrixAudioProcessor p;
    // Neither value matches the 50 that some of the documents carry for cleanup, so even a partial
    // load would show up in the snapshot.
    setPlain(p, "cleanup", 77.0f);
    setPlain(p, "deess_amount", 12.0f);
    const auto before = parameterSnapshot(p);
    // Must come before the load, since the returned generations are the state from before it that
    // expectEverythingAtRest compares with. A refused load still has to end whatever was running;
    // only the parameters stay untouched.
    const auto generations = setEverythingInFlight(p);

    // The empty case passes a null pointer explicitly, because data() of an empty vector may or
    // may not be null and the test wants the null pointer with size 0.
    p.setStateInformation(c.bytes.empty() ? nullptr : c.bytes.data(), static_cast<int>(c.bytes.size()));

    EXPECT_EQ(parameterSnapshot(p), before) << c.name;
    SCOPED_TRACE(c.name);
    expectEverythingAtRest(p, generations);
  }

  CorvaneMelodrixAudioProcessor p;
  load(p, highBitLength);
  EXPECT_FLOAT_EQ(valueOf(p, "cleanup"), 50.0f);
}

// The counterpart to the refused loads: the same work in flight has to end when the document is
// accepted. The document has no mastering profile, so the load has no reason to set the capture
// state to 2.
TEST_F(SavedStateTest, ALoadEndsLearnsAndCaptureAlsoWhenItSucceeds) {
  CorvaneMelodrixAudioProcessor p;
  const auto generations = setEverythingInFlight(p);
  load(p, containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\">" + paramChild("capture_mode", "0") +
                                  "</CORVANE_STATE>"));
  expectEverythingAtRest(p, generations);
}

TEST_F(SavedStateTest, DeeplyNestedDocumentsAreRefusedWithoutExhaustingTheStack) {
  // The framework's reader recurses once per level: a few ten thousand levels would overflow the
  // stack. Such a document is refused before it is read.
  std::string nested;
  // Ten characters per level make about a million in total. The quoted "/>" is there to mislead a
  // depth count that ignores quotes: it would take each element for a self-closed one and see no
  // nesting at all.
  for (int i = 0; i < 100000; ++i) nested += "<a x=\"/>\">";
  CorvaneMelodrixAudioProcessor p;
  setPlain(p, "cleanup", 77.0f);
  load(p, containerAroundDocument("<CORVANE_STATE>" + paramChild("cleanup", "50") + nested + "</CORVANE_STATE>"));
  EXPECT_FLOAT_EQ(valueOf(p, "cleanup"), 77.0f);

  // A document with comments, character data and quoted '>' at a shallow depth still loads.
  load(p, containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\"><!-- <a><a><a> -->"
                                  "<NOTE text=\"a > b\"><![CDATA[<<<<]]></NOTE>" +
                                  paramChild("cleanup", "50") + "</CORVANE_STATE>"));
  // Getting 50 here means that the three open tags inside the comment, the four '<' in the
  // character data and the '>' in the attribute were not held against the document.
  EXPECT_FLOAT_EQ(valueOf(p, "cleanup"), 50.0f);
}

TEST_F(SavedStateTest, TextEndingInAMultiByteLeadIsReadWithinTheData) {
  // The stored length reaches the very end of the data, and the last byte opens a four-byte
  // sequence: the reader must not look past the data for its continuation.
  // The over-read itself shows only under the address sanitizer; here the load must still work.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CORVANE_STATE overall_bpm=\"77\"/>";
  // 0xF0 announces three continuation bytes, and none follow. It stands after the closed root
  // element, so the document before it is complete and its tempo can still be read.
  text += '\xf0';
  auto bytes = containerAround(text);
  bytes.pop_back();  // no closing zero: the data ends with the lead byte
  // The vector keeps its capacity after pop_back, so the byte just removed is still inside its
  // allocation and a read one past the end could go unnoticed. A heap block of exactly this size
  // puts the end of the data at the end of the allocation, where the sanitizer can see it.
  const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  CorvaneMelodrixAudioProcessor p;
  p.setStateInformation(exact.get(), static_cast<int>(bytes.size()));
  EXPECT_EQ(p.overallBpm.load(), 77.0f);
}

TEST_F(SavedStateTest, MalformedUtf8InsideTheDocumentIsReadWithinTheText) {
  // A closing tag holding lead bytes without their continuation bytes made the framework's reader
  // step past the end of the text (found by the fuzz test under the address sanitizer).
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CORVANE_STATE overall_bpm=\"91\">" +
                     paramChild("cleanup", "50") + "<PARAM value=\"NaN\"/></";
  // The literal is split before the C because a hex escape takes in every hex digit that follows:
  // "\xdeC" would be read as one escape with three digits.
  text +=
      "\xb3O\xa6\xb3z\xae\xf9\xd4\xde"
      "C\x8d\xbf\x02\xf2\xa2_state>";
  CorvaneMelodrixAudioProcessor p;
  setPlain(p, "cleanup", 77.0f);
  load(p, containerAround(text));
  // Leaves open whether the document is accepted or refused. What must hold in both cases is that
  // no parameter ends up as NaN or infinite.
  for (const auto& entry : kParameterIds) EXPECT_TRUE(std::isfinite(valueOf(p, entry.text))) << entry.text;

  // Well-formed multi-byte text still reads as it stands.
  load(p,
       containerAroundDocument("<CORVANE_STATE front_controls_version=\"3\"><NOTE text=\"Caf\xc3\xa9 \xe2\x80\x94\"/>" +
                               paramChild("cleanup", "40") + "</CORVANE_STATE>"));
  EXPECT_FLOAT_EQ(valueOf(p, "cleanup"), 40.0f);
}

//==================================================================================================
// Lookup and revert

TEST_F(SavedStateTest, FindParameterChildFindsTheFirstChildOfAnyTypeById) {
  juce::ValueTree tree("ROOT");
  juce::ValueTree other("OTHER");
  other.setProperty("id", "cleanup", nullptr);
  juce::ValueTree element("PARAM");
  element.setProperty("id", "cleanup", nullptr);
  juce::ValueTree numeric("PARAM");
  numeric.setProperty("id", 12, nullptr);
  tree.appendChild(other, nullptr);
  tree.appendChild(element, nullptr);
  tree.appendChild(numeric, nullptr);

  // ValueTree's comparison asks whether both refer to the same underlying node, not whether their
  // contents match, so this does tell the first child from the second.
  EXPECT_EQ(CorvaneMelodrixAudioProcessor::findParameterChild(tree, "cleanup"), other);
  EXPECT_EQ(CorvaneMelodrixAudioProcessor::findParameterChild(tree, "12"), numeric);
  EXPECT_FALSE(CorvaneMelodrixAudioProcessor::findParameterChild(tree, "missing").isValid());
  // An invalid tree is allowed as input and gives an invalid result, the same answer as for an id
  // that is not there.
  EXPECT_FALSE(CorvaneMelodrixAudioProcessor::findParameterChild(juce::ValueTree(), "cleanup").isValid());
}

// Turns an id into its position in kParameterDefaults, which the revert test uses as the parameter
// index of a gesture. That works only while the table is in the processor's parameter order. An
// unknown id gives -1.
int indexOf(const char* id) {
  for (std::size_t i = 0; i < kParameterDefaults.size(); ++i)
    if (std::strcmp(kParameterDefaults[i].id, id) == 0) return static_cast<int>(i);
  return -1;
}

// Sets the state a finished learn would leave, with learned values in the parameters and the
// earlier ones stored aside, then checks that one revert restores the values and clears the learn
// completely.
TEST_F(SavedStateTest, RevertPutsBackTheSevenSavedValuesWithGestures) {
  CorvaneMelodrixAudioProcessor p;
  const std::pair<const char*, float> learned[] = {
      {"cleanup", 80},          {"noise_floor", -40}, {"high_pass", 120}, {"target_level", -13},
      {"studio_character", 90}, {"preamp_drive", 70}, {"opto_amount", 75}};
  for (const auto& [id, value] : learned) setPlain(p, id, value);
  // The array has no ids, so position is what links a value to its parameter: cleanup,
  // noise_floor, high_pass, target_level, studio_character, preamp_drive, opto_amount, the order
  // used in the lists above and below.
  p.preLearnValues = {33.0f, -61.0f, 90.0f, -20.0f, 44.0f, 22.0f, 11.0f};
  p.preLearnValuesSaved = true;
  p.sourceLearnState = 3;
  p.sourceLearnArmed = true;
  p.sourceLearnResultPending = true;
  p.sourceLearnAutoApply = true;
  p.sourceLearnProgress = 1.0f;
  p.sourceLearnResult.profileIndex = 4;
  p.sourceLearnResult.confidence = 0.9f;
  // Read before the revert, which must raise the requested generation by exactly one.
  const int generation = p.sourceLearnGeneration.requested.load();

  // Attached only after the learned values are set, so the counts contain nothing but the revert's
  // own gestures. It is removed again before it goes out of scope, because it is destroyed before
  // the processor, which would be left with a dangling listener.
  GestureCounter gestures;
  p.addListener(&gestures);
  p.revertAutoSettings();
  p.removeListener(&gestures);

  const std::pair<const char*, float> reverted[] = {
      {"cleanup", 33},          {"noise_floor", -61}, {"high_pass", 90},  {"target_level", -20},
      {"studio_character", 44}, {"preamp_drive", 22}, {"opto_amount", 11}};
  for (const auto& [id, value] : reverted) {
    EXPECT_FLOAT_EQ(valueOf(p, id), value) << id;
    EXPECT_EQ(gestures.begins[indexOf(id)], 1) << id;
    EXPECT_EQ(gestures.ends[indexOf(id)], 1) << id;
  }
  // Seven entries mean that no parameter outside the saved set received a gesture.
  EXPECT_EQ(gestures.begins.size(), 7u);
  EXPECT_FALSE(p.preLearnValuesSaved.load());
  EXPECT_EQ(p.sourceLearnGeneration.requested.load(), generation + 1);
  EXPECT_FALSE(p.sourceLearnArmed.load());
  EXPECT_FALSE(p.sourceLearnResultPending.load());
  EXPECT_FALSE(p.sourceLearnAutoApply.load());
  EXPECT_TRUE(p.sourceLearnStopRequest.load());
  EXPECT_EQ(p.sourceLearnState.load(), 0);
  EXPECT_EQ(p.sourceLearnProgress.load(), 0.0f);
  EXPECT_EQ(p.sourceLearnResult.profileIndex.load(), 0);
  EXPECT_EQ(p.sourceLearnResult.confidence.load(), 0.0f);

  // A second revert has nothing saved to put back.
  setPlain(p, "cleanup", 80.0f);
  // The first revert cleared preLearnValuesSaved, so this one must leave cleanup at 80 even though
  // it was once reverted to 33.
  p.revertAutoSettings();
  EXPECT_FLOAT_EQ(valueOf(p, "cleanup"), 80.0f);
}

// The stored values are filled in but preLearnValuesSaved is not set, so the test shows that the
// flag decides and not the contents of the array. The learn is put in progress first, because a
// revert that does nothing must not stop it, raise its generation or disarm it either.
TEST_F(SavedStateTest, RevertWithoutASavedSetDoesNothing) {
  CorvaneMelodrixAudioProcessor p;
  setPlain(p, "cleanup", 80.0f);
  p.preLearnValues = {33.0f, -61.0f, 90.0f, -20.0f, 44.0f, 22.0f, 11.0f};
  p.sourceLearnState = 2;
  p.sourceLearnArmed = true;
  const int generation = p.sourceLearnGeneration.requested.load();
  const auto before = parameterSnapshot(p);

  p.revertAutoSettings();

  EXPECT_EQ(parameterSnapshot(p), before);
  EXPECT_EQ(p.sourceLearnGeneration.requested.load(), generation);
  EXPECT_EQ(p.sourceLearnState.load(), 2);
  EXPECT_TRUE(p.sourceLearnArmed.load());
  EXPECT_FALSE(p.sourceLearnStopRequest.load());
}

}  // namespace
