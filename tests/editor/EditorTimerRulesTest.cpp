// The timer's smaller rules: DETECT and CAPTURE faces, the key/tempo outcome notice, the chart label
// and the positions switches and combo boxes take from their parameters.
#include "editor/EditorTimerRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace corvane::editor {
namespace {

// The state picks the caption, and the progress shows up in state 2 alone: 0.426 is 42.6 percent
// and reads 43, while 0.125 is 12.5 percent and reads 12, the even neighbour. States 3 and 4 both
// return to the resting face, whatever progress they carry.
TEST(EditorTimerRules, DetectButtonFollowsTheKeyTempoLearn) {
  struct Case {
    int state;
    float progress;
    std::string text;
    bool toggled;
  };
  for (const auto& c :
       {Case{0, 0.0f, "DETECT", false}, Case{1, 0.3f, "LISTENING", true}, Case{2, 0.426f, "DETECTING 43%", true},
        Case{2, 0.0f, "DETECTING 0%", true}, Case{2, 0.125f, "DETECTING 12%", true}, Case{3, 1.0f, "DETECT", false},
        Case{4, 0.5f, "DETECT", false}}) {
    const auto face = detectButtonFace(c.state, c.progress);
    EXPECT_EQ(face.text.toStdString(), c.text) << c.state << " " << c.progress;
    EXPECT_EQ(face.toggled, c.toggled) << c.state;
  }
}

// The state is decided first: while it is 1, the source makes no difference to the face. In state
// 0 the source is rounded, halves to even, and a result of 1 adds MIX, so 1.4 gives CAPTURE MIX,
// but 0.5 falls to 0 and 1.5 rises to 2. A missing source reads as plain CAPTURE.
TEST(EditorTimerRules, CaptureButtonFollowsTheCaptureAndItsProfile) {
  struct Case {
    int state;
    std::optional<float> source;
    std::string text;
    bool toggled;
  };
  for (const auto& c :
       {Case{1, 1.0f, "FINISH", true}, Case{1, 0.0f, "FINISH", true}, Case{2, 1.0f, "RE-CAPTURE", false},
        Case{0, 1.0f, "CAPTURE MIX", false}, Case{0, 0.0f, "CAPTURE", false}, Case{0, 1.4f, "CAPTURE MIX", false},
        Case{0, 0.5f, "CAPTURE", false}, Case{0, 1.5f, "CAPTURE", false}, Case{0, 7.0f, "CAPTURE", false},
        Case{0, std::nullopt, "CAPTURE", false}}) {
    const auto face = captureButtonFace(c.state, c.source);
    // The -1 appears in the failure message alone, to print a row that has no source.
    EXPECT_EQ(face.text.toStdString(), c.text) << c.state << " " << c.source.value_or(-1.0f);
    EXPECT_EQ(face.toggled, c.toggled) << c.state;
  }
}

// Outcome 1 reports the key in capitals and adds the tempo from 30 BPM upwards, so 29.9 is left
// out even though it would round to 30. Outcome 2 is an error and ignores its tempo. Any other
// outcome here posts nothing.
TEST(EditorTimerRules, KeyTempoOutcomePostsOneNoticePerNewOutcome) {
  struct Case {
    const char* name;
    int outcome;
    float bpm;
    std::optional<std::string> text;
    bool isError;
  };
  for (const auto& c : {
           Case{"key without a tempo", 1, 0.0f, "HARMONY KEY READY | A MINOR", false},
           Case{"tempo just below 30", 1, 29.9f, "HARMONY KEY READY | A MINOR", false},
           Case{"tempo of 30", 1, 30.0f, "HARMONY KEY READY | A MINOR | 30 BPM", false},
           Case{"tempo half rounds to even", 1, 120.5f, "HARMONY KEY READY | A MINOR | 120 BPM", false},
           Case{"tempo half rounds up to even", 1, 121.5f, "HARMONY KEY READY | A MINOR | 122 BPM", false},
           Case{"no clear key", 2, 128.0f, "DETECT FOUND NO CLEAR KEY | PLAY A LONGER MUSICAL SECTION", true},
           Case{"no outcome yet", 0, 128.0f, std::nullopt, false},
           Case{"an unknown outcome", 3, 128.0f, std::nullopt, false},
       }) {
    // A seen count of 4 against a current 5 makes each row a new outcome, so the notice depends on
    // the outcome and tempo under test.
    const auto step = keyTempoOutcome(4, 5, c.outcome, "A minor", c.bpm);
    // The count advances even for the rows that post nothing; otherwise the same outcome would
    // look new again on the next call.
    EXPECT_EQ(step.lastSeenCount, 5) << c.name;
    // This has to be an ASSERT, because the checks below dereference the notice, which is
    // undefined on an empty optional.
    ASSERT_EQ(step.notice.has_value(), c.text.has_value()) << c.name;
    if (!c.text) continue;
    EXPECT_EQ(step.notice->text.toStdString(), *c.text) << c.name;
    EXPECT_EQ(step.notice->isError, c.isError) << c.name;
    EXPECT_EQ(step.notice->ticks, kStatusNoticeTicks) << c.name;
  }
}

TEST(EditorTimerRules, AnOutcomeCountedBeforeTheEditorOpenedPostsNothing) {
  // The editor takes the count at construction; the processor's last outcome stays as it was.
  int lastSeen = 6;
  // Equal counts keep this silent: outcome 1 with 100 BPM would post a notice if the count had
  // moved.
  auto step = keyTempoOutcome(lastSeen, 6, 1, "C major", 100.0f);
  EXPECT_FALSE(step.notice.has_value());
  EXPECT_EQ(step.lastSeenCount, 6);

  // Two outcomes between two ticks post once, from the latest.
  step = keyTempoOutcome(lastSeen, 8, 2, "C major", 100.0f);
  ASSERT_TRUE(step.notice.has_value());
  EXPECT_TRUE(step.notice->isError);
  // The caller has to carry the returned count forward. With lastSeen left at 6, the next call
  // would compare 6 with 8 again and repeat the notice.
  lastSeen = step.lastSeenCount;
  EXPECT_FALSE(keyTempoOutcome(lastSeen, 8, 2, "C major", 100.0f).notice.has_value()) << "the next tick is silent";
}

// Runs the two rules in sequence: the notice made by keyTempoOutcome goes into the status inputs,
// and buildStatusLine shows it although a meter level of -20 dB is supplied as well.
TEST(EditorTimerRules, AnOutcomeNoticeTakesTheStatusLine) {
  StatusInputs in;
  in.inputMeterDb = -20.0f;
  const auto step = keyTempoOutcome(0, 1, 1, "G# minor", 87.6f);
  ASSERT_TRUE(step.notice.has_value());
  in.notice = *step.notice;
  const auto line = buildStatusLine(in);
  EXPECT_EQ(line.text, "HARMONY KEY READY | G# MINOR | 88 BPM");
  EXPECT_EQ(line.colour, StatusColour::green);
  // Building the line uses up one tick of the notice, so the remaining count it returns is what
  // has to go into the next build for the notice to run out.
  EXPECT_EQ(line.noticeTicks, kStatusNoticeTicks - 1);
}

// The index counts from 0 and the number ending the row's name from 1, so index 38 is the row
// ending in 39. A negative index empties the whole label, but one past the last row loses just the
// name and keeps the two spaces and the percentage. Percentages round halves to even: 12.5 gives
// 12 and 87.5 gives 88.
TEST(EditorTimerRules, ChartLabelNamesTheMatchedRowAndItsConfidence) {
  struct Case {
    int index;
    float confidence;
    std::string text;
  };
  for (const auto& c :
       {Case{-1, 0.9f, ""}, Case{-5, 0.9f, ""}, Case{0, 0.734f, "balancedlow-dynamic-round-01  73%"},
        Case{1, 1.0f, "subforward-dense-round-02  100%"}, Case{38, 0.125f, "balancedlow-open-tight-39  12%"},
        Case{3, 0.875f, "bassforward-dense-round-04  88%"}, Case{39, 0.5f, "  50%"}, Case{1000, 0.0f, "  0%"}}) {
    EXPECT_EQ(chartMatchText(c.index, c.confidence).toStdString(), c.text) << c.index;
  }
}

TEST(EditorTimerRules, SwitchesTakeTheirPositionFromTheParameterHalvesToEven) {
  struct Case {
    float value;
    SwitchPosition expected;
  };
  // Positions stop at 2 here, so 3.0 is held there, and the flag is true for any position but 0.
  for (const auto& c : {Case{0.0f, {0, false}}, Case{0.5f, {0, false}}, Case{0.51f, {1, true}}, Case{1.0f, {1, true}},
                        Case{1.5f, {2, true}}, Case{2.0f, {2, true}}, Case{2.5f, {2, true}}, Case{3.0f, {2, true}},
                        Case{-1.0f, {0, false}}}) {
    EXPECT_EQ(overdriveSwitchPosition(c.value), c.expected) << c.value;
  }
  // This switch has one position more: 3.5 rounds to 4 and is held at 3.
  for (const auto& c : {Case{0.0f, {0, false}}, Case{1.0f, {1, true}}, Case{2.5f, {2, true}}, Case{3.0f, {3, true}},
                        Case{3.5f, {3, true}}, Case{9.0f, {3, true}}}) {
    EXPECT_EQ(classicSwitchPosition(c.value), c.expected) << c.value;
  }
  // This parameter spans 0 to 1 over three positions, so it is doubled before rounding: 0.25
  // becomes 0.5 and falls to 0, while 0.75 becomes 1.5 and rises to 2.
  for (const auto& c : {Case{0.0f, {0, false}}, Case{0.25f, {0, false}}, Case{0.3f, {1, true}}, Case{0.5f, {1, true}},
                        Case{0.75f, {2, true}}, Case{1.0f, {2, true}}, Case{2.0f, {2, true}}}) {
    EXPECT_EQ(sideHarmonicsSwitchPosition(c.value), c.expected) << c.value;
  }
}

TEST(EditorTimerRules, ComboIdsAndMeterTypeClampTheirRoundedValues) {
  struct Case {
    float value;
    int expected;
  };
  // Ids are the rounded value plus one, because JUCE keeps id 0 for no selection. 1.5 and 2.5 both
  // round to 2 and give id 3, and results outside 1 to 8 are held at the nearer end.
  for (const auto& c : {Case{0.0f, 1}, Case{1.0f, 2}, Case{1.5f, 3}, Case{2.5f, 3}, Case{7.0f, 8}, Case{9.0f, 8},
                        Case{-1.0f, 1}, Case{-3.0f, 1}}) {
    EXPECT_EQ(captureSourceComboId(c.value), c.expected) << c.value;
  }
  // The meter type is a plain index from 0, held within 0 to 6, with no one added.
  for (const auto& c : {Case{0.0f, 0}, Case{6.0f, 6}, Case{7.0f, 6}, Case{2.5f, 2}, Case{3.5f, 4}, Case{-2.0f, 0}}) {
    EXPECT_EQ(meterTypeIndex(c.value), c.expected) << c.value;
  }
}

// A user preset stays selected whether or not the parameters are at their defaults. The other two
// selections follow the parameters: DEFAULT appears when they are all back and clears once one has
// moved.
TEST(EditorTimerRules, DefaultPresetShowsOnlyWhileEveryParameterIsAtItsDefault) {
  struct Case {
    bool atDefault;
    int shown;
    int selection;
  };
  // 0 is no selection, 1 DEFAULT, 4 a user preset chosen from the list.
  for (const auto& c :
       {Case{true, 0, 1}, Case{true, 1, 1}, Case{false, 1, 0}, Case{false, 0, 0}, Case{true, 4, 4}, Case{false, 4, 4}})
    EXPECT_EQ(defaultPresetSelection(c.atDefault, c.shown), c.selection) << c.atDefault << " " << c.shown;
}

// In the expected state -1 means nothing to show. The tempo needs both limits exceeded, not just
// met, and a NaN tempo fails too. The key does not depend on the tempo's confidence, and without a
// key the scale is withheld, as in the first row, where a scale of 2 comes out as -1. Key 0 is
// valid, so a test for absence must look for a negative key, not for zero.
TEST(EditorTimerRules, LiveOverlayShowsAConfidentTempoAndTheScaleBesideAKey) {
  struct Case {
    const char* name;
    float bpm;
    float confidence;
    int key;
    float scale;
    LiveOverlayState state;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& c : {
           Case{"nothing detected", 0.0f, 0.0f, -1, 2.0f, {-1, -1, -1}},
           Case{"a confident tempo", 120.4f, 0.8f, -1, 2.0f, {120, -1, -1}},
           Case{"a half rounds to even", 92.5f, 0.8f, -1, 0.0f, {92, -1, -1}},
           Case{"confidence of exactly 0.25 is too weak", 120.0f, 0.25f, -1, 0.0f, {-1, -1, -1}},
           Case{"a tempo of exactly 1 is too slow", 1.0f, 0.9f, -1, 0.0f, {-1, -1, -1}},
           Case{"a tempo that is not a number", nan, 0.9f, -1, 0.0f, {-1, -1, -1}},
           Case{"a key brings its scale", 0.0f, 0.0f, 9, 2.0f, {-1, 9, 2}},
           Case{"key C is a key", 100.0f, 0.5f, 0, 1.0f, {100, 0, 1}},
       }) {
    EXPECT_EQ(liveOverlayState(c.bpm, c.confidence, c.key, c.scale), c.state) << c.name;
  }
}

TEST(EditorTimerRules, PitchDisplayPhaseStepsAndStaysBelowItsSpan) {
  const float span = 128.0f * juce::MathConstants<float>::pi;
  EXPECT_FLOAT_EQ(advancePitchDisplayPhase(0.0f), 0.12f);
  EXPECT_FLOAT_EQ(advancePitchDisplayPhase(span - 0.12f), span);  // reaching the span is still inside
  // The wrap subtracts the span instead of restarting at 0, so the overshoot carries over: 0.05
  // short plus a step of 0.12 leaves 0.07. The tolerance is needed because floats near 402 lie
  // about 0.00003 apart.
  EXPECT_NEAR(advancePitchDisplayPhase(span - 0.05f), 0.07f, 1e-4f);
  float phase = 0.0f;
  // Ten thousand steps of 0.12 add up to about 1200, just under three spans of about 402, so the
  // phase wraps twice in this loop.
  for (int tick = 0; tick < 10000; ++tick) {
    phase = advancePitchDisplayPhase(phase);
    ASSERT_GE(phase, 0.0f);
    ASSERT_LE(phase, span);
  }
}

// A readout the analysers have not settled (NaN, infinite, out of range) reaches the display as a
// value its paint can format and compare.
TEST(EditorTimerRules, PitchDisplayValuesAreFiniteWithConfidencesWithinOne) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    // The second, fifth and sixth values are the confidences. They clamp, so positive infinity
    // becomes 1, whereas an infinite value in the other three becomes 0. NaN gives 0 in all six.
    PitchDisplayValues published;
    PitchDisplayValues shown;
  };
  for (const auto& c : {
           Case{"plain values pass",
                {440.0f, 0.5f, -3.2f, 128.4f, 0.3f, 0.7f},
                {440.0f, 0.5f, -3.2f, 128.4f, 0.3f, 0.7f}},
           Case{"not a number counts as 0", {nan, nan, nan, nan, nan, nan}, {0, 0, 0, 0, 0, 0}},
           Case{"infinities: values 0, confidences at the ends", {inf, inf, -inf, inf, -inf, inf}, {0, 1, 0, 0, 0, 1}},
           Case{"confidences clamp to 0..1", {0.0f, 1.5f, 0.0f, 0.0f, -0.2f, 2.0f}, {0, 1, 0, 0, 0, 1}},
           Case{"negative shift keeps its sign", {0.0f, 0.0f, -50.0f, 0.0f, 0.0f, 0.0f}, {0, 0, -50.0f, 0, 0, 0}},
       })
    EXPECT_EQ(pitchDisplayValues(c.published), c.shown) << c.name;
}

// The times keep their fractions, and the label drops them: 65.9 s reads 1:05, not 1:06. Minutes
// run on past 59 with no hours field, so 4500 s is 75:00. With no file loaded, both times become 0
// whatever was passed in.
TEST(EditorTimerRules, TransportTimesAndTheirLabel) {
  struct Case {
    const char* name;
    bool loaded;
    double position;
    double length;
    TransportTimes times;
    std::string text;
  };
  for (const auto& c : {
           Case{"65.9 s of a 200.2 s file", true, 65.9, 200.2, {65.9, 200.2}, "1:05 / 3:20"},
           Case{"no file", false, 65.9, 200.2, {0.0, 0.0}, "0:00 / 0:00"},
           Case{"a negative position reads 0", true, -3.0, 10.0, {0.0, 10.0}, "0:00 / 0:10"},
           Case{"an hour and a quarter", true, 4500.0, 4500.0, {4500.0, 4500.0}, "75:00 / 75:00"},
       }) {
    // The label is built from the cleaned times, not the raw arguments, which is how a position of
    // -3 comes to read 0:00.
    const auto times = transportTimes(c.loaded, c.position, c.length);
    EXPECT_EQ(times, c.times) << c.name;
    EXPECT_EQ(transportTimeText(times).toStdString(), c.text) << c.name;
  }
}

// The cases sit either side of the threshold, at 0.5 ms and 1.5 ms. A change of length counts as
// well, and in either direction: 99.998 against 100 is 2 ms shorter and still reports a move.
TEST(EditorTimerRules, PlayheadMovesFromAMillisecondOn) {
  const TransportTimes shown{10.0, 100.0};
  EXPECT_FALSE(playheadMoved(shown, {10.0005, 100.0}));
  EXPECT_TRUE(playheadMoved(shown, {10.0015, 100.0}));
  EXPECT_TRUE(playheadMoved(shown, {10.0, 99.998}));
  EXPECT_FALSE(playheadMoved(shown, shown));
}

// Only capture state 1 can end here. The same absent transport ends the capture when a file is
// loaded and leaves it running when none is, so the loaded flag is what tells a lost source from a
// live input.
TEST(EditorTimerRules, AFileCaptureEndsWhenItsFileRanOutOrWent) {
  struct Case {
    const char* name;
    int captureState;
    bool fileLoaded;
    // In order: whether the source is present, whether it loops, its read position and its length.
    // The end is reached at position equal to length, so 47999 of 48000 is still reading, and
    // looping overrides that comparison.
    CaptureTransport transport;
    bool ended;
  };
  for (const auto& c : {
           Case{"read to the end", 1, true, {true, false, 48000, 48000}, true},
           Case{"read past the end", 1, true, {true, false, 48512, 48000}, true},
           Case{"still reading", 1, true, {true, false, 47999, 48000}, false},
           Case{"looping never ends", 1, true, {true, true, 48000, 48000}, false},
           Case{"the source went", 1, true, {false, false, 0, 0}, true},
           Case{"no file: a live capture", 1, false, {false, false, 0, 0}, false},
           Case{"not capturing", 0, true, {true, false, 48000, 48000}, false},
           Case{"already captured", 2, true, {true, false, 48000, 48000}, false},
       }) {
    EXPECT_EQ(fileCaptureEnded(c.captureState, c.fileLoaded, c.transport), c.ended) << c.name;
  }
}

}  // namespace
}  // namespace corvane::editor
