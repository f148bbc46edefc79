#pragma once
// The live readout panel: the sung note and its frequency, the correction in cents, the detected key
// and tempo, over an animated trace. It reads nothing itself: the editor timer writes its members
// and repaints it every tick.
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/CachedLayer.h"

namespace corvane::ui {

/** The panel's inner geometry for a size, in the panel's coordinates. */
struct PitchDisplayGeometry {
  int innerWidth = 0;   // iw: the readout and footer width
  int innerHeight = 0;  // ih
  int header = 0;
  int footer = 0;
  int body = 0;
  float plotX = 13.0f;
  float plotY = 0.0f;
  float plotWidth = 0.0f;   // pw
  float plotHeight = 0.0f;  // ph
  [[nodiscard]] float centreY() const noexcept { return plotY + plotHeight / 2.0f; }

  [[nodiscard]] static PitchDisplayGeometry forSize(int width, int height) noexcept;
};

class PitchDisplay : public juce::Component {
 public:
  PitchDisplay() = default;

  void paint(juce::Graphics& g) override;

  /** Builds the decorative trace for the geometry and animation phase into `path`, one point per
      3 px; nothing when the plot has no width or height (its maths divides by the width). */
  static void buildTrace(juce::Path& path, const PitchDisplayGeometry& geometry, float phase);

  // Written by the editor timer only.
  float pitchHz = 0.0f;
  float pitchConfidence = 0.0f;
  float correctionCents = 0.0f;
  float tempoBpm = 0.0f;
  float tempoConfidence = 0.0f;
  juce::String keyText;
  float keyConfidence = 0.0f;
  float phase = 0.0f;  // radians

 private:
  /** The panel without its readouts and trace: shadow, body, border, grid and centre line. */
  static void paintPanel(juce::Graphics& g, const PitchDisplayGeometry& geometry, float w, float h);

  juce::Path trace;  // kept between paints so that its storage is reused
  CachedLayer panel;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PitchDisplay)
};

}  // namespace corvane::ui
