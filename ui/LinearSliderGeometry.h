#pragma once
// The linear slider's drawn parts: a vertical fader (track, lit part below the cap, cap and grip) or
// a horizontal track lit from the left end to a round thumb.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

struct LinearSliderGeometry {
  bool vertical = false;
  juce::Rectangle<float> track;    // outlined only when vertical
  juce::Rectangle<float> glow;     // the translucent halo of the lit part
  juce::Rectangle<float> value;    // the lit part
  juce::Rectangle<float> cap;      // vertical: the fader cap
  juce::Rectangle<float> grip;     // vertical: the cap's lit line
  juce::Point<float> thumbCentre;  // horizontal: the round thumb
};

/** The slider's parts in the framework's drawing area (x, y, width, height) with the thumb at pixel
    `sliderPos` along the track. */
[[nodiscard]] LinearSliderGeometry linearSliderGeometry(int x, int y, int width, int height, float sliderPos,
                                                        bool vertical);

/** The lit part's colour: light while the pointer is over the slider or dragging it, olive otherwise. */
[[nodiscard]] juce::Colour linearSliderFill(bool over);

}  // namespace corvane::ui
