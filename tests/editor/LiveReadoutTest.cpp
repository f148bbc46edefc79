/*
 * Follows the one-line tempo and key readout from its values to its pixels. LiveReadoutValues
 * comes from a table or is read from a processor, liveReadoutLine turns it into a text and a
 * colour, and drawLiveReadout paints that line into a rectangle. The scale travels as a fractional
 * choice index, so kScaleLabels must keep the order of the processor's "scale" choices, which one
 * test pins. Each test builds its own processor or image, so their order does not matter.
 */
#include "editor/LiveReadout.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "processor/PluginProcessor.h"

namespace corvane::editor {
namespace {

// Both colours are ARGB with the same red, green and blue; only the alpha differs, 0xeb against
// 0x6b.
constexpr juce::uint32 kBright = 0xebb9bdb2;
constexpr juce::uint32 kDim = 0x6bb9bdb2;

// Inputs in the order LiveReadoutValues takes them, then the expected line. A tonic counts
// semitones up from C, so 9 is A, and -1 stands for no key.
struct Case {
  float bpm;
  float confidence;
  int tonic;
  std::optional<float> scale;
  const char* text;
  juce::uint32 colour;
};

// Tempo and key are judged separately. A part that is missing is dropped without a placeholder,
// and the dim placeholder line appears just when both are missing. With both present the separator
// has two spaces on each side; in the placeholder line it has one.
TEST(LiveReadout, LineTextsAndColours) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // Rounding comes before the table check for the scale: 6.5 goes to 6, the last label, while 6.51
  // goes to 7 and leaves the bare note. Infinity is above 1 BPM yet must still count as no tempo.
  const Case cases[] = {
      {119.6f, 0.8f, 9, 2.0f, "120 BPM  |  A MINOR", kBright},
      {0.0f, 0.0f, 0, 0.0f, "C CHROMATIC", kBright},
      {0.0f, 0.0f, -1, 0.0f, "TEMPO -- | KEY --", kDim},
      // The tempo needs more than 1 BPM and a confidence above 0.25.
      {1.0f, 0.9f, -1, 0.0f, "TEMPO -- | KEY --", kDim},
      {120.0f, 0.25f, -1, 0.0f, "TEMPO -- | KEY --", kDim},
      {1.01f, 0.26f, -1, 0.0f, "1 BPM", kBright},
      // Halves go to the even neighbour.
      {120.5f, 0.5f, -1, 0.0f, "120 BPM", kBright},
      {121.5f, 0.5f, -1, 0.0f, "122 BPM", kBright},
      {nan, 0.9f, -1, 0.0f, "TEMPO -- | KEY --", kDim},
      {infinity, 0.9f, -1, 0.0f, "TEMPO -- | KEY --", kDim},
      // Every scale label, and the choices rounded to the nearest, halves to even.
      {0.0f, 0.0f, 1, 1.0f, "C# MAJOR", kBright},
      {0.0f, 0.0f, 3, 3.0f, "D# HARM MINOR", kBright},
      {0.0f, 0.0f, 11, 4.0f, "B MEL MINOR", kBright},
      {0.0f, 0.0f, 11, 5.0f, "B MAJ PENTA", kBright},
      {0.0f, 0.0f, 11, 6.0f, "B MIN PENTA", kBright},
      {0.0f, 0.0f, 7, 2.5f, "G MINOR", kBright},
      {0.0f, 0.0f, 7, 3.5f, "G MEL MINOR", kBright},
      {0.0f, 0.0f, 7, 6.5f, "G MIN PENTA", kBright},
      // A choice outside the table, or no "scale" parameter at all, leaves the note alone.
      {0.0f, 0.0f, 7, 6.51f, "G", kBright},
      {0.0f, 0.0f, 7, 7.0f, "G", kBright},
      {0.0f, 0.0f, 7, -1.0f, "G", kBright},
      {0.0f, 0.0f, 7, nan, "G", kBright},
      {0.0f, 0.0f, 7, std::nullopt, "G", kBright},
      // Only tonics 0 to 11 are keys.
      {128.4f, 0.3f, 12, 0.0f, "128 BPM", kBright},
      {128.4f, 0.3f, -2, 0.0f, "128 BPM", kBright},
  };
  for (const auto& c : cases) {
    const LiveReadoutValues values{c.bpm, c.confidence, c.tonic, c.scale};
    const auto line = liveReadoutLine(values);
    EXPECT_EQ(line.text, juce::String(c.text)) << c.bpm << " BPM, tonic " << c.tonic;
    EXPECT_EQ(line.colour.getARGB(), c.colour) << c.text;
  }
}

// Both accessors return -1 for "nothing to show", and they round as the line does: 119.6 gives
// 120, a scale of 2.5 gives 2.
TEST(LiveReadout, ShownTempoAndScaleIndexMatchTheLine) {
  EXPECT_EQ((LiveReadoutValues{119.6f, 0.8f, -1, std::nullopt}).shownTempo(), 120);
  EXPECT_EQ((LiveReadoutValues{1.0f, 0.8f, -1, std::nullopt}).shownTempo(), -1);
  // 1.0e30 is finite and above 1 BPM but does not fit an int, so it has to be turned away before
  // the conversion, which would be undefined.
  EXPECT_EQ((LiveReadoutValues{1.0e30f, 0.8f, -1, std::nullopt}).shownTempo(), -1);
  EXPECT_EQ((LiveReadoutValues{0.0f, 0.0f, -1, 2.5f}).scaleIndex(), 2);
  EXPECT_EQ((LiveReadoutValues{0.0f, 0.0f, -1, 7.0f}).scaleIndex(), -1);
  EXPECT_EQ((LiveReadoutValues{0.0f, 0.0f, -1, std::nullopt}).scaleIndex(), -1);
}

TEST(LiveReadout, ScaleLabelsFollowTheParameterChoices) {
  CorvaneMelodrixAudioProcessor processor;
  // The cast gives null both when the parameter is absent and when it is of another kind; the
  // assertion below stops the test before it is dereferenced.
  auto* scale = dynamic_cast<juce::AudioParameterChoice*>(processor.parameterState.getParameter("scale"));
  ASSERT_NE(scale, nullptr);
  // The loop indexes choices and longNames by the length of kScaleLabels, so a new scale needs an
  // entry in all three.
  ASSERT_EQ(scale->choices.size(), static_cast<int>(kScaleLabels.size()));
  // Each label is the choice's name in upper case, shortened where it is long.
  const char* const longNames[] = {
      "CHROMATIC", "MAJOR", "NATURAL MINOR", "HARMONIC MINOR", "MELODIC MINOR", "MAJOR PENTATONIC", "MINOR PENTATONIC"};
  for (std::size_t i = 0; i < kScaleLabels.size(); ++i) {
    EXPECT_EQ(scale->choices[static_cast<int>(i)].toUpperCase(), juce::String(longNames[i]));
    // "HARM MINOR" is exactly 10 characters long, so the limit leaves no slack.
    EXPECT_LE(juce::String(kScaleLabels[i]).length(), 10) << kScaleLabels[i];
    EXPECT_EQ(juce::String(kScaleLabels[i]), juce::String(kScaleLabels[i]).toUpperCase());
  }
}

TEST(LiveReadout, ReadsTheProcessorsTempoKeyAndScale) {
  CorvaneMelodrixAudioProcessor processor;
  processor.overallBpm.store(128.4f);
  processor.overallBpmConfidence.store(0.9f);
  processor.pitchReadout.keyTonic.store(9);
  auto* scale = processor.parameterState.getParameter("scale");
  ASSERT_NE(scale, nullptr);
  // The setter takes a value from 0 to 1, not an index: with seven choices, index 5 becomes 5 / 6,
  // and readFrom must give 5 again.
  scale->setValueNotifyingHost(scale->convertTo0to1(5.0f));
  const auto values = LiveReadoutValues::readFrom(processor);
  ASSERT_TRUE(values.scale.has_value());
  EXPECT_FLOAT_EQ(*values.scale, 5.0f);
  EXPECT_EQ(liveReadoutLine(values).text, "128 BPM  |  A MAJ PENTA");
}

TEST(LiveReadout, DrawsLeftAlignedInsideItsAreaAndNothingForAnEmptyArea) {
  // The last argument clears the image to transparent, so any alpha above 0 is something the
  // readout drew.
  juce::Image image(juce::Image::ARGB, 300, 40, true);
  const juce::Rectangle<int> area{10, 12, 230, 16};
  {
    juce::Graphics g(image);
    // An empty area must leave all pixels untouched; the scan has to run before the second draw,
    // which marks the same image.
    drawLiveReadout(g, {}, {"120 BPM  |  A MINOR", juce::Colour(kBright)});
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 300; ++x) ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
    drawLiveReadout(g, area, {"120 BPM  |  A MINOR", juce::Colour(kBright)});
  }
  // Starting values that no pixel can give: if nothing is drawn, leftmost stays 300 and the check
  // against 12 fails, so a blank image cannot pass.
  int leftmost = 300;
  int rightmost = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x)
      if (image.getPixelAt(x, y).getAlpha() > 0) {
        // The area's right and bottom edges are exclusive: x runs from 10 to 239 and y from 12 to
        // 27.
        ASSERT_TRUE(area.contains(x, y)) << x << "," << y;
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
  EXPECT_LE(leftmost, area.getX() + 2);
  // The centre is 10 + 230 / 2 = 125; centred or right-aligned text would reach past it.
  EXPECT_LT(rightmost, area.getCentreX()) << "a short line keeps to the left";
}

}  // namespace
}  // namespace corvane::editor
