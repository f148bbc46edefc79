// What the faceplate leaves out as too small to read: text under 6.5 device pixels, screw heads
// under a radius of 4 device pixels, with the display's scale counted in.
#include "editor/LegibilityRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::editor {
namespace {

// Both limits are inclusive and apply to size times device scale: 2.8 x 1.5 = 4.2 passes for a
// screw, 2.8 x 1.25 = 3.5 does not.
TEST(LegibilityRules, TextAndScrewsBelowTheirReadableSizeAreLeftOut) {
  // Selects the rule under test. The same number can differ between them: 4 at scale 1 is drawn as
  // a screw radius but left out as a text height.
  enum class Detail { text, screw };
  struct Case {
    const char* name;
    Detail detail;
    float size;
    float deviceScale;
    bool drawn;
  };
  // Every comparison with NaN is false, so the rules have to be written such that a failed
  // comparison means "not drawn".
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each entry names Case because a bare braced list gives the loop no element type to deduce. The
  // sizes 6.5 and 4 are exact in a float, so those rows really test the limit itself.
  for (const auto& c : {
           Case{"the transport strip's 6.5 px caption", Detail::text, 6.5f, 1.0f, true},
           Case{"the program strip's 6.7 px caption", Detail::text, 6.7f, 1.0f, true},
           Case{"a well legend at 9.5 px", Detail::text, 9.5f, 1.0f, true},
           Case{"lettering squeezed to 6.4 px", Detail::text, 6.4f, 1.0f, false},
           Case{"lettering squeezed to 4 px", Detail::text, 4.0f, 1.0f, false},
           Case{"4 px lettering on a double-density display is 8 px", Detail::text, 4.0f, 2.0f, true},
           Case{"a 6.7 px caption on a display scaled to 0.9 is 6.03 px", Detail::text, 6.7f, 0.9f, false},
           Case{"no text height", Detail::text, 0.0f, 1.0f, false},
           Case{"a text height that is not a number", Detail::text, nan, 1.0f, false},
           Case{"the main panel's corner screws, radius 6", Detail::screw, 6.0f, 1.0f, true},
           Case{"a screw of radius exactly 4", Detail::screw, 4.0f, 1.0f, true},
           Case{"the program strip's end screws, radius 2.8", Detail::screw, 2.8f, 1.0f, false},
           Case{"the same screws at 1.5 times are 4.2 px", Detail::screw, 2.8f, 1.5f, true},
           Case{"the same screws at 1.25 times are 3.5 px", Detail::screw, 2.8f, 1.25f, false},
           Case{"a screw radius that is not a number", Detail::screw, nan, 1.0f, false},
       }) {
    const bool drawn = c.detail == Detail::text ? LegibilityRules::textIsDrawn(c.size, c.deviceScale)
                                                : LegibilityRules::screwIsDrawn(c.size, c.deviceScale);
    EXPECT_EQ(drawn, c.drawn) << c.name;
  }
}

}  // namespace
}  // namespace corvane::editor
