/*
 * Checks the camouflage texture in two ways. The generator's draws and the blobs built from them
 * are held against reference values, the draws bit for bit and the blobs within small tolerances.
 * The outline and the painted pixels are held against rules instead: curves that end at midpoints,
 * the same pixels on each call, a shift that follows the area, and nothing at all for an empty
 * area.
 */
#include "editor/OrganicCamo.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

#include "editor/CamoGenerator.h"

namespace corvane::editor {
namespace {

#include "tests/editor/CamoReference.inc"

// Spans x from -2 to 1026 and y from 40 to 488. The reference blobs hold for this area only, so a
// change here needs new reference numbers.
const juce::Rectangle<float> kReferenceArea{-2.0f, 40.0f, 1028.0f, 448.0f};

TEST(OrganicCamo, GeneratorDrawsTheReferenceSequenceFromTheCvaudioSeed) {
  CamoGenerator generator;
  // Compares bit patterns, so a difference in the last place of the float fails too.
  for (std::size_t i = 0; i < kReferenceFirstDraws.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(generator.next()), kReferenceFirstDraws[i]) << "draw " << i + 1;
  float last = 0.0f;
  // Carries on after the draws already taken, so the value kept at the end is draw number
  // kReferenceDrawCount, 46 * 14 = 644.
  for (int i = static_cast<int>(kReferenceFirstDraws.size()); i < kReferenceDrawCount; ++i) last = generator.next();
  EXPECT_EQ(std::bit_cast<std::uint32_t>(last), kReferenceLastDraw);
}

TEST(OrganicCamo, GeneratorDrawsStayBelowOne) {
  CamoGenerator generator;
  for (int i = 0; i < 100000; ++i) {
    const float r = generator.next();
    ASSERT_GE(r, 0.0f);
    // The bound is strict because scaling a large integer to float can round up to exactly 1.
    ASSERT_LT(r, 1.0f);
  }
}

TEST(OrganicCamo, BlobsAreTheReferenceBlobsInLayerOrder) {
  const auto blobs = organicCamoBlobs(kReferenceArea);
  ASSERT_EQ(blobs.size(), 46u);
  // Every draw of the texture is used once: 46 blobs of fourteen draws.
  EXPECT_EQ(static_cast<int>(blobs.size()) * 14, kReferenceDrawCount);
  // Each reference names its blob by index, so the table may hold a selection of the 46.
  for (const auto& reference : kReferenceBlobs) {
    const auto& blob = blobs[static_cast<std::size_t>(reference.index)];
    EXPECT_NEAR(blob.centre.x, reference.centreX, 1e-4) << "blob " << reference.index;
    EXPECT_NEAR(blob.centre.y, reference.centreY, 1e-4) << "blob " << reference.index;
    EXPECT_NEAR(blob.size, reference.size, 1e-4) << "blob " << reference.index;
    EXPECT_NEAR(blob.aspect, reference.aspect, 1e-6) << "blob " << reference.index;
    for (int k = 0; k < 10; ++k) {
      // Reference vertices lie flat as x, y pairs: vertex 3 is at entries 6 and 7.
      const auto vertex = camoBlobVertex(blob, k);
      EXPECT_NEAR(vertex.x, reference.vertices[static_cast<std::size_t>(2 * k)], 1e-3)
          << "blob " << reference.index << " vertex " << k;
      EXPECT_NEAR(vertex.y, reference.vertices[static_cast<std::size_t>(2 * k + 1)], 1e-3)
          << "blob " << reference.index << " vertex " << k;
    }
  }
  const std::array<std::pair<std::size_t, juce::uint32>, 4> firstOfLayer{
      {{0, 0xe6343b2d}, {12, 0xa366734d}, {27, 0x529b9f96}, {38, 0x2be7e7df}}};
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    juce::uint32 expected = 0;
    // The last entry that starts at or before i wins, so the table must stay in ascending order.
    // Blob 30 passes 0, 12 and 27 and keeps 0x529b9f96.
    for (const auto& [first, argb] : firstOfLayer)
      if (i >= first) expected = argb;
    EXPECT_EQ(blobs[i].colour.getARGB(), expected) << "blob " << i;
  }
}

TEST(OrganicCamo, BlobOutlineRunsThroughTheMidpointsOfNeighbouringVertices) {
  const auto blob = organicCamoBlobs(kReferenceArea).front();
  const auto outline = camoBlobOutline(blob);
  std::vector<juce::Point<float>> ends;
  // Collects the start point and the end of each curve, 1 + 10 = 11 points. A curve's x1, y1 is
  // its control point and is left out.
  for (juce::Path::Iterator it(outline); it.next();) {
    if (it.elementType == juce::Path::Iterator::startNewSubPath) ends.emplace_back(it.x1, it.y1);
    if (it.elementType == juce::Path::Iterator::quadraticTo) ends.emplace_back(it.x2, it.y2);
  }
  ASSERT_EQ(ends.size(), 11u);
  for (int j = 0; j <= 10; ++j) {
    // Adding 9 steps back one vertex without going negative. Both j = 0 and j = 10 give vertices 9
    // and 0, so the outline must end where it began.
    const auto a = camoBlobVertex(blob, (j + 9) % 10);
    const auto b = camoBlobVertex(blob, j % 10);
    EXPECT_NEAR(ends[static_cast<std::size_t>(j)].x, (a.x + b.x) / 2.0f, 1e-3f) << "point " << j;
    EXPECT_NEAR(ends[static_cast<std::size_t>(j)].y, (a.y + b.y) / 2.0f, 1e-3f) << "point " << j;
  }
}

juce::Image camoImage(juce::Rectangle<float> area) {
  // Larger than the 200 x 120 area even when shifted by 13 and 7, which reaches 213 x 127, so the
  // moved texture is compared without being cut off.
  juce::Image image(juce::Image::ARGB, 260, 180, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colour(0xff20251c));
  drawOrganicCamo(g, area);
  return image;
}

int largestChannelDifference(juce::Colour a, juce::Colour b) {
  // The channels are bytes that promote to int before the subtraction, so a negative difference
  // does not wrap.
  return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                   std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

TEST(OrganicCamo, EveryCallPaintsTheSameTextureAndMovingTheAreaMovesIt) {
  const juce::Rectangle<float> area{0.0f, 0.0f, 200.0f, 120.0f};
  const auto first = camoImage(area);
  const auto second = camoImage(area);
  const auto moved = camoImage(area.translated(13.0f, 7.0f));
  int inked = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(first.getPixelAt(x, y).getARGB(), second.getPixelAt(x, y).getARGB()) << x << "," << y;
      // The moved texture's vertices differ from the first's only by rounding of the shifted
      // coordinates, so the edges' coverage may differ by one step.
      ASSERT_LE(largestChannelDifference(first.getPixelAt(x, y), moved.getPixelAt(x + 13, y + 7)), 1) << x << "," << y;
      if (first.getPixelAt(x, y) != juce::Colour(0xff20251c)) ++inked;
    }
  }
  EXPECT_GT(inked, 200 * 120 / 2) << "the texture should cover most of its area";
}

TEST(OrganicCamo, EmptyAreaHasNoBlobsAndPaintsNothing) {
  // Only one side is unusable in each call, a zero width here and a negative height next, so each
  // side needs its own check.
  EXPECT_TRUE(organicCamoBlobs({10.0f, 10.0f, 0.0f, 50.0f}).empty());
  EXPECT_TRUE(organicCamoBlobs({10.0f, 10.0f, 50.0f, -1.0f}).empty());
  const auto image = camoImage({40.0f, 40.0f, 0.0f, 80.0f});
  for (int y = 0; y < image.getHeight(); y += 3)
    for (int x = 0; x < image.getWidth(); x += 3) ASSERT_EQ(image.getPixelAt(x, y), juce::Colour(0xff20251c));
}

}  // namespace
}  // namespace corvane::editor
