/*
 * Works out the parts of a linear slider from its area and the thumb's pixel position, without
 * drawing anything. One branch fills in the vertical fader and the other the horizontal track;
 * rectangles that a branch doesn't set stay empty.
 */
#include "ui/LinearSliderGeometry.h"

#include <algorithm>

namespace corvane::ui {

LinearSliderGeometry linearSliderGeometry(int x, int y, int width, int height, float sliderPos, bool vertical) {
  LinearSliderGeometry s;
  s.vertical = vertical;
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const auto fw = static_cast<float>(width);
  const auto fh = static_cast<float>(height);
  if (vertical) {
    const float cx = fx + fw / 2.0f;
    s.track = {cx - 2.0f, fy, 4.0f, fh};
    // With y 10, height 100 and the thumb at 40, t is 30, so the lit part starts at 40 and is 70
    // high.
    const float t = std::min(fh, sliderPos - fy);  // the lit part runs from the thumb down
    s.glow = {cx - 4.0f, fy + t, 8.0f, std::max(fh - t, 0.0f)};
    s.value = {cx - 2.0f, fy + t, 4.0f, std::max(fh - t, 0.0f)};
    const float capWidth = std::max(std::min(fw - 2.0f, 26.0f), 0.0f);
    s.cap = {cx - capWidth / 2.0f, sliderPos - 7.0f, capWidth, 14.0f};
    s.grip = {s.cap.getX() + 4.0f, sliderPos - 1.0f, std::max(capWidth - 8.0f, 0.0f), 2.0f};
    s.thumbCentre = {cx, sliderPos};
  } else {
    // Integer division keeps the 4 px track on whole pixels: height 25 puts it 10 below y.
    const float ty = static_cast<float>(y + height / 2 - 2);
    s.track = {fx, ty, fw, 4.0f};
    const float f = std::max(sliderPos - fx, 0.0f);
    s.glow = {fx, ty - 2.0f, f, 8.0f};
    s.value = {fx, ty, f, 4.0f};
    s.thumbCentre = {sliderPos, ty + 2.0f};
  }
  return s;
}

juce::Colour linearSliderFill(bool over) { return juce::Colour(over ? 0xffd9ddd2 : 0xffa8b878); }

}  // namespace corvane::ui
