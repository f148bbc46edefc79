/*
 * Turns a switch's size and state into the rectangles, points, colours and legend texts needed to
 * draw it. One entry function picks the accent colour, then passes a single result struct to one
 * of three layouts, which fill in the rest. Each layout reserves the caption first, then room for
 * legends and lamp, and centres the slot and lever in what remains. The accent has to be set
 * before a layout runs, because lens and legend colours are mixed from it. Lower limits on the
 * sizes keep a lever drawable when the button is very small.
 */
#include "ui/HardwareSwitchGeometry.h"

#include <algorithm>
#include <cmath>

#include "ui/ControlColours.h"
#include "ui/Rounding.h"

namespace corvane::ui {

namespace {

const juce::Colour kLitCaption{0xfff3f2e9};
const juce::Colour kDimCaption{0xffb9bdb2};
const juce::Colour kDimLegend{0x9eb9bdb2};
const juce::Colour kDarkLensLight{0xff3a3f39};
const juce::Colour kDarkLensDark{0xff15170f};

// Only the size is held at zero; the corner stays where it was asked for, so a button too small
// for its parts yields an empty rectangle instead of a negative one.
juce::Rectangle<float> heldAtZero(float x, float y, float w, float h) {
  return {x, y, std::max(w, 0.0f), std::max(h, 0.0f)};
}

// The lever's quadrilateral and tip circle, bounded (the tip's corners lie inside its circle); the
// chrome gradient spans exactly this box.
juce::Rectangle<float> leverBounds(const SwitchLever& l) {
  // The two base corners may come in either order, since the rectangle sorts them. The tip starts
  // as an empty rectangle and grows by its half width on all sides, giving the square round the
  // tip circle.
  const auto base = l.normal * l.baseHalfWidth;
  return juce::Rectangle<float>(l.pivot + base, l.pivot - base)
      .getUnion(juce::Rectangle<float>(l.tip, l.tip).expanded(l.tipHalfWidth));
}

// Turns the lever's direction by a quarter and divides by its length: from (0, 0) to (3, 4) the
// result is (-0.8, 0.6). The floor of 1 prevents division by zero. Both callers place the tip at
// least 1.26 px from the pivot (0.18 of a 7 px block), so their result has full unit length.
juce::Point<float> unitNormal(juce::Point<float> pivot, juce::Point<float> tip) {
  const auto d = tip - pivot;
  return juce::Point<float>(-d.y, d.x) / std::max(d.getDistanceFromOrigin(), 1.0f);
}

void setCaption(HardwareSwitchGeometry& s, float width, float captionHeight, bool lit) {
  s.captionArea = textArea({0.0f, 0.0f, width, captionHeight});
  s.captionColour = lit ? kLitCaption : kDimCaption;
}

// Reads lampLit and accent from the struct, so both must be set before the call.
void setGradientLens(HardwareSwitchGeometry& s) {
  s.lensLight = s.lampLit ? s.accent.brighter(0.5f) : kDarkLensLight;
  s.lensDark = s.lampLit ? s.accent.darker(0.3f) : kDarkLensDark;
}

// For a 40 by 60 button with its label shown, the caption takes 11 px, the legend 7 and the lamp
// band 9, which leaves a = 33 px for a body 15 wide and 30 high.
void toggle(const HardwareSwitchState& in, float press, HardwareSwitchGeometry& s) {
  const float W = in.width, H = in.height;
  const float c = std::min(H, 11.0f);
  s.captionShown = !in.hideSwitchLabel;
  setCaption(s, W, c, in.on);
  // Hiding the label moves everything up by the caption's height and gives that strip to the
  // lever.
  const float ty = in.hideSwitchLabel ? 0.0f : c;
  const float h = H - ty;
  const float e = std::min(h, 7.0f);
  const float d = std::clamp(0.18f * W, 3.6f, 6.5f);
  const float g = std::min(h - e, d + 2.5f);
  const float a = h - e - g;

  const float bw = std::clamp(0.42f * W, 9.0f, 15.0f);
  const float bh = std::clamp(a - 1.0f, 15.0f, 30.0f);
  // The press offset enters through this centre and again through the lamp's. Slot, lever, block
  // and hover ring follow the centre, while caption and legend stay still.
  const juce::Point<float> C{W / 2.0f, ty + g + a / 2.0f + press};
  const juce::Rectangle<float> B{C.x - bw / 2.0f, C.y - bh / 2.0f, bw, bh};
  s.slot = heldAtZero(B.getX() - 1.4f, B.getY() - 0.6f, bw + 2.8f, bh + 1.2f);
  s.slotCorner = 0.45f * bw;

  const float kh = std::max(0.46f * bw, 5.0f);
  auto& l = s.lever;
  l.pivot = {C.x, B.getBottom() - 0.7f * kh};
  // Off, the lever points down and looks shorter: it is seen foreshortened from above.
  l.tip =
      in.on ? juce::Point<float>{C.x, l.pivot.y - 0.62f * bh} : juce::Point<float>{C.x, l.pivot.y + 0.72f * 0.62f * bh};
  l.baseHalfWidth = std::max(0.2f * bw, 1.9f);
  l.tipHalfWidth = std::max(0.68f * l.baseHalfWidth, 1.3f);
  l.normal = {1.0f, 0.0f};
  // Taking the smaller y as the top keeps the box's height positive whether the lever points up or
  // down.
  l.chromeBox = {C.x - l.baseHalfWidth, std::min(l.pivot.y, l.tip.y), 2.0f * l.baseHalfWidth,
                 std::abs(l.tip.y - l.pivot.y) + l.tipHalfWidth};
  l.chromeFlipped = in.on;
  // The light edge runs down the lever's left side.
  l.highlight = juce::Line<float>(C.x - 0.34f * l.baseHalfWidth, l.pivot.y, C.x - 0.34f * l.tipHalfWidth, l.tip.y);
  l.highlightColour = juce::Colour(0xccffffff);

  s.block = {C.x - bw / 2.0f, l.pivot.y - kh / 2.0f, bw, kh};
  s.blockCorner = 0.22f * kh;
  s.blockSideLayers = true;

  s.lampDiameter = d;
  s.lampCentre = {W / 2.0f, ty + 0.7f * d + press};
  s.lampLit = in.on;
  // Must follow the lampLit assignment above, which decides between accent and dark lens.
  setGradientLens(s);
  s.glint = juce::Rectangle<float>{s.lampCentre.x - d / 2.0f + 0.25f * d, s.lampCentre.y - d / 2.0f + 0.18f * d,
                                   0.3f * d, 0.3f * d};
  s.glintColour = juce::Colour(in.on ? 0xb2ffffff : 0x2effffff);

  s.legends.push_back(
      {in.on ? "ON" : "OFF", textArea({0.0f, ty + h - e, W, e}), in.on ? s.accent.brighter(0.35f) : kDimCaption});
  s.legendFontHeight = 6.2f;
  s.legendKerning = 0.1f;
  s.legendsFitted = false;

  s.hoverRing = {B.getX() - 1.6f, B.getY() - 1.0f, bw + 3.2f, bh + 2.0f};
  s.hoverCorner = 0.45f * bw;
}

void horizontal(const HardwareSwitchState& in, float press, HardwareSwitchGeometry& s) {
  const float W = in.width, H = in.height;
  // Clamped before any use, so a stored position of 5 is drawn as HARD and exactly one legend is
  // highlighted.
  const int p = std::clamp(in.threeWayPosition, 0, 2);
  s.positions = 3;
  s.position = p;
  const float c = std::min(H, 11.0f);
  setCaption(s, W, c, p > 0);
  const float r = H - c;
  const float e = std::min(r, 8.0f);
  const float h = std::max(r - e - 1.0f, 0.0f);
  const float w = std::max(W - 4.0f, 0.0f);
  const float d = std::clamp(0.2f * h, 3.6f, 6.5f);
  const float g = std::min(h, d + 2.0f);
  const float a = h - g;

  // A 60 by 50 button has w = 56 and a = 22, so the slot body is 40.3 wide and its height stops at
  // the 18 px limit.
  const float sw = std::clamp(0.72f * w, 24.0f, 54.0f);
  const float sh = std::clamp(a - 1.0f, 10.0f, 18.0f);
  const juce::Point<float> S{2.0f + w / 2.0f, c + 0.5f + g + a / 2.0f + press};
  s.slot = heldAtZero(S.x - sw / 2.0f - 1.2f, S.y - sh / 2.0f - 1.0f, sw + 2.4f, sh + 2.0f);
  s.slotCorner = 0.44f * sh;

  const float q = std::clamp(0.74f * sh, 7.0f, 11.0f);
  const float lift = p == 1 ? 0.52f : 0.18f;  // upright in the middle, leaning at the ends
  auto& l = s.lever;
  l.pivot = S;
  // Position 0 shifts the tip left, 1 leaves it above the pivot and 2 shifts it right. With a 40
  // px body the shift is 13.6 px.
  l.tip = {S.x + static_cast<float>(p - 1) * 0.34f * sw, S.y - lift * q};
  l.baseHalfWidth = std::max(0.22f * q, 1.8f);
  l.tipHalfWidth = std::max(0.66f * l.baseHalfWidth, 1.2f);
  // The normal depends on the finished pivot and tip, and the chrome box and highlight below
  // depend on the normal, so this order matters.
  l.normal = unitNormal(l.pivot, l.tip);
  l.chromeBox = leverBounds(l);
  l.chromeFlipped = p > 0;
  l.highlight =
      juce::Line<float>(l.pivot + l.normal * (0.34f * l.baseHalfWidth), l.tip + l.normal * (0.34f * l.tipHalfWidth));
  l.highlightColour = juce::Colour(0xc7ffffff);

  s.block = {S.x - q / 2.0f, S.y - 0.36f * q, q, 0.72f * q};
  s.blockCorner = 0.22f * 0.72f * q;
  s.blockSideLayers = true;

  s.lampDiameter = d;
  s.lampCentre = {S.x, c + 0.5f + 0.7f * d + press};
  s.lampLit = p > 0;
  setGradientLens(s);

  static const char* const names[] = {"OFF", "SOFT", "HARD"};
  for (int k = 0; k < 3; ++k) {
    const auto colour = k != p ? kDimLegend : (p == 0 ? kLitCaption : s.accent.brighter(0.35f));
    s.legends.push_back({names[k], textArea({static_cast<float>(k) * W / 3.0f, H - e, W / 3.0f, e}), colour});
  }
  s.legendFontHeight = 5.8f;
  s.legendKerning = 0.05f;

  s.hoverRing = {S.x - sw / 2.0f - 1.5f, S.y - sh / 2.0f - 1.2f, sw + 3.0f, sh + 2.4f};
  s.hoverCorner = 0.44f * sh;
}

void vertical(const HardwareSwitchState& in, float press, HardwareSwitchGeometry& s) {
  const float W = in.width, H = in.height;
  // At least two positions are needed because the lever's travel is divided by count - 1 below.
  const int count = std::clamp(in.threeWayCount.value_or(3), 2, 6);
  const int p = std::clamp(in.threeWayPosition, 0, count - 1);
  s.positions = count;
  s.position = p;
  const float c = std::min(H, 11.0f);
  setCaption(s, W, c, p > 0);

  // The legend column takes 38 % of the width within its limits, and the lever gets the rest less
  // 2 px: 22.8 and 35.2 at a width of 60.
  const float lc = std::min(W, std::clamp(0.38f * W, 17.0f, 25.0f));
  const float w = std::max(W - lc - 2.0f, 0.0f);
  const float d = std::clamp(0.2f * w, 3.6f, 6.5f);
  const float r = H - c;
  const float h = std::max(r - 1.0f, 0.0f);
  const float g = std::min(h, d + 2.0f);
  const float a = h - g;

  const float sw = std::clamp(0.6f * w, 10.0f, 18.0f);
  const float sh = std::clamp(0.88f * a, 24.0f, 52.0f);
  const juce::Point<float> S{1.0f + w / 2.0f, c + 0.5f + g + a / 2.0f + press};
  s.slot = heldAtZero(S.x - sw / 2.0f - 1.0f, S.y - sh / 2.0f - 1.2f, sw + 2.0f, sh + 2.4f);
  s.slotCorner = 0.44f * sw;

  const float q = std::clamp(0.74f * sw, 7.0f, 11.0f);
  const float t = static_cast<float>(p) / static_cast<float>(count - 1);
  // Between the end positions the tip leans further to the right, so the lever stays visible when
  // it has no vertical travel.
  const float lean = (p > 0 && p < count - 1) ? 0.52f : 0.18f;
  auto& l = s.lever;
  l.pivot = S;
  // Position 0 puts the tip below the pivot and the highest position puts it the same distance
  // above. With three positions the factor 1 - 2t runs 1, 0, -1.
  l.tip = {S.x + lean * q, S.y + (1.0f - 2.0f * t) * 0.34f * sh};
  l.baseHalfWidth = std::max(0.22f * q, 1.8f);
  l.tipHalfWidth = std::max(0.66f * l.baseHalfWidth, 1.2f);
  l.normal = unitNormal(l.pivot, l.tip);
  l.chromeBox = leverBounds(l);
  l.chromeFlipped = p != 0;

  s.block = {S.x - 0.36f * q, S.y - q / 2.0f, 0.72f * q, q};
  s.blockCorner = 0.22f * 0.72f * q;
  s.blockSideLayers = false;

  s.lampDiameter = d;
  s.lampCentre = {S.x, c + 0.5f + 0.7f * d + press};
  s.lampLit = p > 0;
  // With the gradient off only lensLight fills the lens, so lensDark merely repeats it.
  s.lensGradient = false;
  s.lensLight = s.lampLit ? s.accent.brighter(0.35f) : juce::Colour(0xff30342f);
  s.lensDark = s.lensLight;

  const auto texts = verticalSwitchLegends(in.threeWayLegends, count);
  const float rh = r / static_cast<float>(count);
  for (int i = 0; i < count; ++i) {
    // Rows run from the top while positions count from the bottom: with three positions, row 0
    // belongs to position 2.
    const bool current = count - 1 - i == p;
    const auto colour = !current ? kDimLegend : (p == 0 ? kLitCaption : s.accent.brighter(0.35f));
    s.legends.push_back(
        {texts[static_cast<size_t>(i)], textArea(heldAtZero(W - lc, c + static_cast<float>(i) * rh, lc, rh)), colour});
  }
  s.legendFontHeight = count >= 4 ? 5.0f : 5.8f;
  s.legendKerning = 0.04f;

  s.hoverRing = {S.x - sw / 2.0f - 1.2f, S.y - sh / 2.0f - 1.2f, sw + 2.4f, sh + 2.4f};
  s.hoverCorner = 0.44f * sw;
}

}  // namespace

HardwareSwitchGeometry hardwareSwitchGeometry(const HardwareSwitchState& state) {
  HardwareSwitchGeometry s;
  s.accent = accentColour(state.blueActive, state.redActive);
  s.position = state.on ? 1 : 0;
  const float press = state.pressed ? 1.0f : 0.0f;
  // The vertical flag wins when both three-way flags are set. The toggle position stored above is
  // overwritten by either three-way layout.
  if (state.verticalThreeWay) {
    s.kind = HardwareSwitchKind::vertical;
    vertical(state, press, s);
  } else if (state.horizontalThreeWay) {
    s.kind = HardwareSwitchKind::horizontal;
    horizontal(state, press, s);
  } else {
    s.kind = HardwareSwitchKind::toggle;
    toggle(state, press, s);
  }
  return s;
}

std::vector<juce::String> verticalSwitchLegends(const std::optional<juce::String>& list, int count) {
  std::vector<juce::String> pieces;
  if (list) {
    int start = 0;
    // The last piece is stored before the loop ends, so "A||B" gives "A", "" and "B", and a
    // trailing bar adds an empty piece.
    for (;;) {
      const int bar = list->indexOfChar(start, '|');
      pieces.push_back(list->substring(start, bar < 0 ? list->length() : bar));
      if (bar < 0) break;
      start = bar + 1;
    }
  }
  if (static_cast<int>(pieces.size()) != count) pieces = {"HIGH", "LOW", "OFF"};
  pieces.resize(static_cast<size_t>(std::max(count, 0)));  // rows beyond the list stay empty
  return pieces;
}

// Width is rounded separately from x, so neighbouring areas can overlap by a pixel: three columns
// across 50 px start at 0, 17 and 33, each 17 wide.
juce::Rectangle<int> textArea(juce::Rectangle<float> r) {
  return {nearestInt(r.getX()), nearestInt(r.getY()), nearestInt(r.getWidth()), nearestInt(r.getHeight())};
}

}  // namespace corvane::ui
