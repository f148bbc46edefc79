/*
 * Tests a musical scale held as a root and a mask of pitch classes 0 to 11, with C as 0. The first
 * tests read the mask back as a set for each kind, root and sequence of changes; the last snaps
 * fractional MIDI pitches to the nearest marked note. Negative numbers, unknown kinds and
 * non-finite pitches all have a defined result, which these cases fix.
 */
#include "analysis/Scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using corvane::dsp::Scale;
using corvane::dsp::ScaleKind;

namespace {

// Reads the mask through the public query; as a set, it lets expected notes be listed from the
// root upwards without regard to wrapping.
std::set<int> pitchClassesOf(const Scale& scale) {
  std::set<int> out;
  for (int pc = 0; pc < 12; ++pc)
    if (scale.containsPitchClass(pc)) out.insert(pc);
  return out;
}

// Builds a mask note by note, since setting the Custom kind adds its root to what is already
// marked. The list must not be empty, because its first element is read, and the root ends up as
// the last element: {0, 7} leaves root 7.
Scale customScale(std::initializer_list<int> pitchClasses) {
  Scale scale(*pitchClasses.begin(), ScaleKind::Custom);
  for (const int pc : pitchClasses) scale.set(pc, ScaleKind::Custom);
  return scale;
}

}  // namespace

TEST(ScaleTest, KindsMarkTheirIntervalsAboveTheRoot) {
  struct Case {
    int root;
    ScaleKind kind;
    std::set<int> expected;  // written out by hand as note names, e.g. D major = D E F# G A B C#
  };
  const std::vector<Case> cases = {
      {0, ScaleKind::Chromatic, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {0, ScaleKind::Major, {0, 2, 4, 5, 7, 9, 11}},
      {2, ScaleKind::Major, {2, 4, 6, 7, 9, 11, 1}},
      {9, ScaleKind::NaturalMinor, {9, 11, 0, 2, 4, 5, 7}},   // A minor: the white keys
      {9, ScaleKind::HarmonicMinor, {9, 11, 0, 2, 4, 5, 8}},  // G#
      {9, ScaleKind::MelodicMinor, {9, 11, 0, 2, 4, 6, 8}},   // F#, G#
      {7, ScaleKind::MajorPentatonic, {7, 9, 11, 2, 4}},      // G A B D E
      {9, ScaleKind::MinorPentatonic, {9, 0, 2, 4, 7}},       // A C D E G
      {-1, ScaleKind::Major, {11, 1, 3, 4, 6, 8, 10}},        // -1 wraps to B
      {14, ScaleKind::NaturalMinor, {2, 4, 5, 7, 9, 10, 0}},  // 14 wraps to D
      {4, ScaleKind::Custom, {4}},                            // the constructor starts empty
      {3, static_cast<ScaleKind>(8), {}},                     // unknown kind: nothing marked
  };
  for (const auto& c : cases) {
    const Scale scale(c.root, c.kind);
    EXPECT_EQ(pitchClassesOf(scale), c.expected) << "root " << c.root << " kind " << static_cast<int>(c.kind);
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder: -1 gives 11, and 14 gives 2.
    EXPECT_EQ(scale.root(), ((c.root % 12) + 12) % 12);
    EXPECT_EQ(scale.kind(), c.kind);
  }
}

// The steps build on each other: a known interval kind overwrites the mask, while Custom and
// unknown kinds start from the one left by the call before. The root moves in every case, even
// when the mask stays.
TEST(ScaleTest, DefaultIsCChromaticAndSetReplacesTheMask) {
  Scale scale;
  EXPECT_EQ(scale.root(), 0);
  EXPECT_EQ(scale.kind(), ScaleKind::Chromatic);
  EXPECT_EQ(pitchClassesOf(scale).size(), 12u);

  scale.set(0, ScaleKind::MajorPentatonic);
  EXPECT_EQ(pitchClassesOf(scale), (std::set<int>{0, 2, 4, 7, 9}));
  scale.set(1, ScaleKind::Custom);  // custom adds its root to whatever is there
  EXPECT_EQ(pitchClassesOf(scale), (std::set<int>{0, 1, 2, 4, 7, 9}));
  EXPECT_EQ(scale.root(), 1);
  scale.set(5, static_cast<ScaleKind>(-3));  // unknown kind keeps the mask
  EXPECT_EQ(pitchClassesOf(scale), (std::set<int>{0, 1, 2, 4, 7, 9}));
  EXPECT_EQ(scale.root(), 5);
}

// The scale holds 0, 2, 4, 7 and 9. Adding 24 brings -22 to 2, which is in it, and -13 to 11,
// which is not.
TEST(ScaleTest, ContainsPitchClassWrapsAnyInteger) {
  const Scale aMinorPentatonic(9, ScaleKind::MinorPentatonic);
  EXPECT_TRUE(aMinorPentatonic.containsPitchClass(-3));  // -3 ≡ 9
  EXPECT_FALSE(aMinorPentatonic.containsPitchClass(1));
  EXPECT_TRUE(aMinorPentatonic.containsPitchClass(24));    // 0 = C
  EXPECT_TRUE(aMinorPentatonic.containsPitchClass(-22));   // ≡ 2 = D
  EXPECT_FALSE(aMinorPentatonic.containsPitchClass(-13));  // ≡ 11 = B
}

TEST(ScaleTest, NearestMidiNote) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string what;
    Scale scale;
    double midi;
    double expected;
  };
  // Distance is measured to marked notes in any octave, and a tie takes the lower note. With only
  // E marked, 57.0 lies 5 above 52 and 7 below 64, so it goes to 52. Near 4e18 doubles are 512
  // apart, so single semitones cannot be told apart and the input comes back unchanged.
  const std::vector<Case> cases = {
      {"C major, C# is out, D nearer", Scale(0, ScaleKind::Major), 61.5, 62.0},
      {"C major, tie C/D goes low", Scale(0, ScaleKind::Major), 61.0, 60.0},
      {"C major, E/F are both in", Scale(0, ScaleKind::Major), 64.6, 65.0},
      {"C major, B below middle C", Scale(0, ScaleKind::Major), 59.2, 59.0},
      {"chromatic just under half", Scale(), 60.49, 60.0},
      {"chromatic tie goes low", Scale(), 60.5, 60.0},
      {"chromatic negative tie goes low", Scale(), -0.5, -1.0},
      {"negative pitch: -1 is B in C major", Scale(0, ScaleKind::Major), -1.2, -1.0},
      {"negative pitch: -6 is F# not in C major, tie -7/-5 low", Scale(0, ScaleKind::Major), -6.0, -7.0},
      {"custom single pitch class E", Scale(4, ScaleKind::Custom), 61.0, 64.0},
      {"custom E, lower octave nearer", Scale(4, ScaleKind::Custom), 57.0, 52.0},
      {"custom C+G, tie between 60 and 67 goes low", customScale({0, 7}), 63.5, 60.0},
      {"custom C+G, G nearer", customScale({0, 7}), 64.0, 67.0},
      {"empty mask returns input", Scale(3, static_cast<ScaleKind>(9)), 61.37, 61.37},
      {"NaN gives root + 60", Scale(7, ScaleKind::Major), nan, 67.0},
      {"+inf gives root + 60", Scale(11, ScaleKind::Major), inf, 71.0},
      {"-inf gives root + 60", Scale(), -inf, 60.0},
      {"huge finite pitch stays defined", Scale(), 1e300, 1e300},
      {"huge negative pitch stays defined", Scale(0, ScaleKind::Major), -4e18, -4e18},
  };
  // Exact comparison works because every expected result is a whole number or the input itself,
  // and none is NaN, which would not equal itself.
  for (const auto& c : cases) EXPECT_EQ(c.scale.nearestMidiNote(c.midi), c.expected) << c.what;
}
