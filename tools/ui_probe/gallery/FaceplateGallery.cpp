// The faceplate at the default standalone and plug-in sizes and at the smallest and largest
// windows, drawn from the editor layout's rectangles with the live tempo and key line in its place,
// and its parts enlarged: the badge, the wells, the chrome lettering, the camouflage and every case
// of the live line.
#include "editor/ChromeLettering.h"
#include "editor/EditorLayout.h"
#include "editor/FaceplatePainter.h"
#include "editor/FaceplateShapes.h"
#include "editor/LiveReadout.h"
#include "editor/OrganicCamo.h"
#include "tools/ui_probe/Gallery.h"

namespace corvane::probe {
namespace {

// Renders the editor's faceplate into off-screen images for the gallery. A window size and a
// standalone flag go through the editor's own layout computation, and the resulting rectangles
// drive both the faceplate painter and the live line drawn on top of it. The parts sheet skips the
// layout for most of its items and passes hand-placed rectangles straight to the drawing helpers;
// only the enlarged badge repaints a full faceplate. Objects at the end of the namespace pair each
// picture's name with its draw function.
editor::FaceplateInput faceplateInput(int width, int height, bool standalone) {
  editor::EditorLayout::Input input;
  input.width = width;
  input.height = height;
  input.isStandalone = standalone;
  return editor::FaceplateInput::fromLayout(editor::EditorLayout::compute(input), input);
}

juce::Image drawFaceplate(int width, int height, bool standalone) {
  const auto input = faceplateInput(width, height, standalone);
  juce::Image image(juce::Image::RGB, width, height, true);
  juce::Graphics g(image);
  editor::paintFaceplate(g, input);
  // Drawn after the faceplate so that the background cannot cover it, and placed by the same
  // layout result the painter used.
  editor::drawLiveReadout(g, input.areas.liveReadoutArea, editor::liveReadoutLine({119.6f, 0.8f, 9, 2.0f}));
  return image;
}

// A registered draw function takes no arguments, so each window size needs its own wrapper. The
// smallest and largest sizes keep the default proportions: 900 * 577 / 1024 gives 507, and 1440 *
// 623 / 1024 gives 876.
juce::Image drawStandalone() { return drawFaceplate(1024, 623, true); }
juce::Image drawPlugin() { return drawFaceplate(1024, 577, false); }
juce::Image drawSmallestPlugin() { return drawFaceplate(900, 507, false); }
juce::Image drawLargestStandalone() { return drawFaceplate(1440, 876, true); }

juce::Image drawParts() {
  juce::Image image(juce::Image::RGB, 900, 560, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colour(0xff20251c));

  caption(g, "camouflage, 200 x 120", 16, 8);
  {
    const juce::Rectangle<float> swatch{16.0f, 26.0f, 200.0f, 120.0f};
    // Restores the clip at the closing brace; without it the rest of the sheet would stay clipped
    // to the swatch.
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(swatch.toNearestInt());
    g.setColour(juce::Colour(0xff3a4034));
    g.fillRect(swatch);
    editor::drawOrganicCamo(g, swatch);
  }

  caption(g, "badge at 4x", 240, 8, 140);
  {
    // The standalone faceplate's corner around the badge (editor pixels 8..43 by 8..40), enlarged.
    juce::Graphics::ScopedSaveState state(g);
    // Clip first, while coordinates are still page pixels; after the transform the same numbers
    // would be scaled and moved too.
    g.reduceClipRegion(240, 26, 140, 130);
    // Scaling happens before the shift, so editor pixel (8, 8) goes to (32, 32) and then to (240,
    // 26), the clip's top-left corner. The 140 px clip width shows 35 editor pixels.
    g.addTransform(juce::AffineTransform::scale(4.0f).translated(240.0f - 32.0f, 26.0f - 32.0f));
    editor::paintFaceplate(g, faceplateInput(1024, 623, true));
  }

  caption(g, "wells: corner 7, 6, 5", 400, 8);
  editor::drawWell(g, {400, 28, 150, 110}, 7.0f, 0.54f);
  editor::drawWell(g, {570, 28, 130, 110}, 6.0f, 0.4f);
  editor::drawWell(g, {720, 28, 60, 110}, 5.0f, 0.42f);

  caption(g, "chrome lettering: MELODRIX 403 x 38 title, CORVANE AUDIO 195 x 22, PAWIX UNIT 435 x 43", 16, 160, 800);
  editor::drawBubbleText(g, {16.0f, 180.0f, 367.0f, 30.0f}, "MELODRIX", juce::Colour(0xffd9ddd2));
  editor::drawBubbleText(g, {400.0f, 184.0f, 195.0f, 22.0f}, "CORVANE AUDIO", juce::Colour(0xffd9ddd2));
  editor::drawBubbleText(g, {16.0f, 220.0f, 435.0f, 43.0f}, "PAWIX UNIT", juce::Colour(0xff66734d));
  caption(g, "a narrow band fits the width; a wide band the height", 16, 276, 500);
  editor::drawBubbleText(g, {16.0f, 296.0f, 120.0f, 80.0f}, "MELODRIX", juce::Colour(0xffd9ddd2));
  editor::drawBubbleText(g, {150.0f, 296.0f, 700.0f, 24.0f}, "MELODRIX", juce::Colour(0xffd9ddd2));

  caption(g, "live line (230 x 16 each): tempo and key, key only, tempo only, placeholder, squeezed", 16, 390, 800);
  // A tonic of -1 means no key, while 0 is a real key, which is why the second case still shows
  // one without a tempo.
  const editor::LiveReadoutValues cases[] = {{119.6f, 0.8f, 9, 2.0f},
                                             {0.0f, 0.0f, 0, 0.0f},
                                             {121.5f, 0.5f, -1, 0.0f},
                                             {0.0f, 0.0f, -1, 0.0f},
                                             {128.0f, 0.9f, 10, 5.0f}};
  int y = 410;
  for (const auto& values : cases) {
    // Tonic 10 occurs only in the last case, so it doubles as the marker for the squeezed 90 px
    // area.
    const juce::Rectangle<int> area{16, y, values.keyTonic == 10 ? 90 : 230, 16};
    editor::drawWell(g, area.expanded(6, 3), 5.0f, 0.4f);
    editor::drawLiveReadout(g, area, editor::liveReadoutLine(values));
    y += 28;
  }
  return image;
}

const GalleryRegistrar standalone{{"faceplate-standalone", drawStandalone}};
const GalleryRegistrar plugin{{"faceplate-plugin", drawPlugin}};
const GalleryRegistrar smallest{{"faceplate-plugin-900x507", drawSmallestPlugin}};
const GalleryRegistrar largest{{"faceplate-standalone-1440x876", drawLargestStandalone}};
const GalleryRegistrar parts{{"faceplate-parts", drawParts}};

}  // namespace
}  // namespace corvane::probe
