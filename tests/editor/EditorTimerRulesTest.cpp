// The timer's smaller rules: DETECT and CAPTURE faces, the key/tempo outcome notice, the chart label
// and the positions switches and combo boxes take from their parameters.
#include "editor/EditorTimerRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::editor {
namespace {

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
    EXPECT_EQ(face.text.toStdString(), c.text) << c.state << " " << c.source.value_or(-1.0f);
    EXPECT_EQ(face.toggled, c.toggled) << c.state;
  }
}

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
    const auto step = keyTempoOutcome(4, 5, c.outcome, "A minor", c.bpm);
    EXPECT_EQ(step.lastSeenCount, 5) << c.name;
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
  auto step = keyTempoOutcome(lastSeen, 6, 1, "C major", 100.0f);
  EXPECT_FALSE(step.notice.has_value());
  EXPECT_EQ(step.lastSeenCount, 6);

  // Two outcomes between two ticks post once, from the latest.
  step = keyTempoOutcome(lastSeen, 8, 2, "C major", 100.0f);
  ASSERT_TRUE(step.notice.has_value());
  EXPECT_TRUE(step.notice->isError);
  lastSeen = step.lastSeenCount;
  EXPECT_FALSE(keyTempoOutcome(lastSeen, 8, 2, "C major", 100.0f).notice.has_value()) << "the next tick is silent";
}

TEST(EditorTimerRules, AnOutcomeNoticeTakesTheStatusLine) {
  StatusInputs in;
  in.inputMeterDb = -20.0f;
  const auto step = keyTempoOutcome(0, 1, 1, "G# minor", 87.6f);
  ASSERT_TRUE(step.notice.has_value());
  in.notice = *step.notice;
  const auto line = buildStatusLine(in);
  EXPECT_EQ(line.text, "HARMONY KEY READY | G# MINOR | 88 BPM");
  EXPECT_EQ(line.colour, StatusColour::green);
  EXPECT_EQ(line.noticeTicks, kStatusNoticeTicks - 1);
}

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
  for (const auto& c : {Case{0.0f, {0, false}}, Case{0.5f, {0, false}}, Case{0.51f, {1, true}}, Case{1.0f, {1, true}},
                        Case{1.5f, {2, true}}, Case{2.0f, {2, true}}, Case{2.5f, {2, true}}, Case{3.0f, {2, true}},
                        Case{-1.0f, {0, false}}}) {
    EXPECT_EQ(overdriveSwitchPosition(c.value), c.expected) << c.value;
  }
  for (const auto& c : {Case{0.0f, {0, false}}, Case{1.0f, {1, true}}, Case{2.5f, {2, true}}, Case{3.0f, {3, true}},
                        Case{3.5f, {3, true}}, Case{9.0f, {3, true}}}) {
    EXPECT_EQ(classicSwitchPosition(c.value), c.expected) << c.value;
  }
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
  for (const auto& c : {Case{0.0f, 1}, Case{1.0f, 2}, Case{1.5f, 3}, Case{2.5f, 3}, Case{7.0f, 8}, Case{9.0f, 8},
                        Case{-1.0f, 1}, Case{-3.0f, 1}}) {
    EXPECT_EQ(captureSourceComboId(c.value), c.expected) << c.value;
  }
  for (const auto& c : {Case{0.0f, 0}, Case{6.0f, 6}, Case{7.0f, 6}, Case{2.5f, 2}, Case{3.5f, 4}, Case{-2.0f, 0}}) {
    EXPECT_EQ(meterTypeIndex(c.value), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace corvane::editor
