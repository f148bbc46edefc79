#pragma once
// The captioned segment meter beside the input-trim and output-gain knobs: 18 segments from -60 to
// +3 dB, a held-peak marker, a dB scale when there is room, the numeric level and the meter type.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "ui/CachedLayer.h"
#include "ui/MeterBallistics.h"

namespace corvane::ui {

/** The captions of the seven meter types, by the index of the processor's `meter_type` choice. */
inline constexpr std::array<const char*, 7> meterTypeShortNames{"PEAK", "RMS",  "LUFS-M", "LUFS-S",
                                                                "K-14", "K-20", "TRUE PK"};

class MeterComponent : public juce::Component, public juce::SettableTooltipClient {
 public:
  static constexpr int kSegments = 18;
  static constexpr float kBottomDb = -60.0f;
  static constexpr float kTopDb = 3.0f;

  /** Where everything of a meter `width` x `height` px goes; all of it derives from the size. */
  struct Geometry {
    juce::Rectangle<float> captionArea, readoutArea, typeCaptionArea;
    float barX = 0.0f, barWidth = 0.0f;
    float columnHeight = 0.0f, bottom = 0.0f;
    float segmentGap = 0.0f, segmentHeight = 0.0f;
    float gutter = 0.0f;  // width of the dB scale left of the bar; 0 when there is no room

    /** Segment `index` (0 at the bottom), full size without its glow. */
    [[nodiscard]] juce::Rectangle<float> segment(int index) const;
    /** The vertical position of a level on the column, the top of the scale clamped. */
    [[nodiscard]] float yForDb(float db) const;
  };
  [[nodiscard]] static Geometry geometryFor(int width, int height);

  /** The level at which segment `index` (0 at the bottom) lights. */
  [[nodiscard]] static float segmentDb(int index);
  /** Whether segment `index` lights at a level: from its own level on. */
  [[nodiscard]] static bool isSegmentLit(float levelDb, int index);
  /** Above this level a segment is amber rather than green; the K scales move it down. */
  [[nodiscard]] static float amberThresholdDb(int meterType);
  /** The lit colour of the zone a level falls in under a meter type. */
  [[nodiscard]] static juce::Colour zoneColour(float db, int meterType);
  [[nodiscard]] static juce::Colour unlitColour();
  /** Whether a held peak is high enough to draw its marker. */
  [[nodiscard]] static bool showsPeakMarker(float peakDb);

  explicit MeterComponent(juce::String name);
  ~MeterComponent() override;

  /** Called every tick with the meter type's index and caption; a change makes the next level
      update jump straight to its value. */
  void setMeterType(int typeIndex, const juce::String& caption);
  /** Called every tick with the published level; repaints only when what is shown changed. */
  void setLevelDb(float db);

  [[nodiscard]] float getLevelDb() const noexcept { return ballistics.levelDb(); }
  [[nodiscard]] float getPeakDb() const noexcept { return ballistics.peakDb(); }
  /** How many level updates asked for a repaint. */
  [[nodiscard]] int getRepaintCount() const noexcept { return ballistics.repaintCount(); }
  [[nodiscard]] int getMeterType() const noexcept { return meterType; }
  [[nodiscard]] const juce::String& getTypeCaption() const noexcept { return typeCaption; }

  void paint(juce::Graphics& g) override;

 private:
  juce::String meterName;
  juce::String typeCaption{meterTypeShortNames[0]};
  int meterType = 0;
  MeterBallistics ballistics;
  CachedLayer body;

  void paintBody(juce::Graphics& g, const Geometry& geometry) const;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MeterComponent)
};

}  // namespace corvane::ui
