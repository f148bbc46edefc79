// The commands' rules: lever steps with their wrap to Off, the Capture As profile for a combo id,
// and what a learn button's click asks for in each learn state.
#include "editor/EditorCommandRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::editor {
namespace {

// Worked by hand: position = round_half_even(v * (N - 1)) clamped, next = (position + 1) mod N,
// written back as next / (N - 1).
TEST(EditorCommandRules, LeversStepToTheNextPositionAndWrapToOff) {
  struct Case {
    const char* name;
    float value;
    int positions;
    int next;
    float written;
  };
  const float third = 1.0f / 3.0f;
  for (const auto& c : {
           Case{"overdrive Off to Soft", 0.0f, 3, 1, 0.5f},
           Case{"overdrive Soft to Hard", 0.5f, 3, 2, 1.0f},
           Case{"overdrive Hard wraps to Off", 1.0f, 3, 0, 0.0f},
           Case{"side harmonics a quarter rounds to Off (half to even)", 0.25f, 3, 1, 0.5f},
           Case{"side harmonics three quarters rounds to High (half to even)", 0.75f, 3, 0, 0.0f},
           Case{"side harmonics just over a quarter is Low", 0.26f, 3, 2, 1.0f},
           Case{"classic Off to Circuit 1", 0.0f, 4, 1, third},
           Case{"classic Circuit 1 to Circuit 2 Low", third, 4, 2, 2.0f * third},
           Case{"classic Circuit 2 Low to High", 2.0f * third, 4, 3, 1.0f},
           Case{"classic Circuit 2 High wraps to Off", 1.0f, 4, 0, 0.0f},
           Case{"a value beyond the top counts as the top", 1.5f, 3, 0, 0.0f},
           Case{"a negative value counts as Off", -0.3f, 4, 1, third},
           Case{"a value that is not a number counts as Off", std::numeric_limits<float>::quiet_NaN(), 3, 1, 0.5f},
       }) {
    const auto step = nextSwitchStep(c.value, c.positions);
    EXPECT_EQ(step.position, c.next) << c.name;
    EXPECT_FLOAT_EQ(step.normalisedValue, c.written) << c.name;
  }
}

// Three clicks from any position come back to it.
TEST(EditorCommandRules, AFullRoundOfClicksReturnsToTheStart) {
  for (const int positions : {3, 4})
    for (int start = 0; start < positions; ++start) {
      float value = static_cast<float>(start) / static_cast<float>(positions - 1);
      for (int click = 0; click < positions; ++click) value = nextSwitchStep(value, positions).normalisedValue;
      EXPECT_FLOAT_EQ(value, static_cast<float>(start) / static_cast<float>(positions - 1))
          << positions << " positions from " << start;
    }
}

TEST(EditorCommandRules, CaptureAsIdsGiveTheProfileAndNoSelectionGivesVocal) {
  struct Case {
    int id;
    int index;
  };
  for (const auto& c : {Case{1, 0}, Case{2, 1}, Case{5, 4}, Case{8, 7}, Case{0, 0}, Case{-1, 0}, Case{9, 7}})
    EXPECT_EQ(captureSourceIndexForComboId(c.id), c.index) << c.id;
}

TEST(EditorCommandRules, ARunningLearnStopsAndAnyOtherStarts) {
  struct Case {
    int state;
    LearnRequest request;
  };
  // 0 idle, 1 armed, 2 measuring, 3 done, 4 given up.
  for (const auto& c : {Case{0, LearnRequest::start}, Case{1, LearnRequest::cancel}, Case{2, LearnRequest::cancel},
                        Case{3, LearnRequest::start}, Case{4, LearnRequest::start}})
    EXPECT_EQ(learnToggle(c.state), c.request) << c.state;
}

}  // namespace
}  // namespace corvane::editor
