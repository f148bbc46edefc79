#pragma once
// The compact level strip: a continuous gradient fill from -60 to +3 dB under segment lines, a
// held-peak marker that a click resets, and a small name plate when the strip is large enough.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "ui/CachedLayer.h"
#include "ui/MeterBallistics.h"

namespace corvane::ui {

class PeakMeterStrip : public juce::Component, public juce::SettableTooltipClient {
 public:
  /** Where everything of a strip `width` x `height` px goes. */
  struct Geometry {
    juce::Rectangle<float> track;  // empty when nothing is drawn
    juce::Rectangle<float> inner;  // the fill's area inside the track
    float corner = 0.0f;
    bool namePlate = false;

    /** The filled part of the inner area for a level. */
    [[nodiscard]] juce::Rectangle<float> filledArea(float levelDb) const;
    /** Vertical positions of the segment lines across the inner area. */
    [[nodiscard]] std::vector<int> segmentLineRows() const;
    /** The vertical position of the held-peak marker for a level. */
    [[nodiscard]] float peakY(float peakDb) const;
  };
  [[nodiscard]] static Geometry geometryFor(int width, int height);
  /** Whether a held peak is high enough to draw its marker. */
  [[nodiscard]] static bool showsPeakMarker(float peakDb);

  explicit PeakMeterStrip(juce::String name);
  ~PeakMeterStrip() override;

  /** Called every tick with the published level; repaints only when what is shown changed. */
  void setLevelDb(float db);

  [[nodiscard]] float getLevelDb() const noexcept { return ballistics.levelDb(); }
  [[nodiscard]] float getPeakDb() const noexcept { return ballistics.peakDb(); }
  /** How many level updates asked for a repaint. */
  [[nodiscard]] int getRepaintCount() const noexcept { return ballistics.repaintCount(); }

  /** Any click clears the held peak down to the current level. */
  void mouseDown(const juce::MouseEvent& event) override;
  void paint(juce::Graphics& g) override;

 private:
  juce::String name;
  MeterBallistics ballistics;
  CachedLayer trackLayer;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PeakMeterStrip)
};

}  // namespace corvane::ui
