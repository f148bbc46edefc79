#pragma once
// The processed-audio view of the display well: the newest output as a waveform envelope or as a
// smoothed log-frequency spectrum, switched by its "SPAN" button. It pulls its samples from a feed
// every 33 ms and repaints only when the picture changed; everything runs on the message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "ui/CachedLayer.h"
#include "ui/SpectrumAxis.h"
#include "ui/SpectrumLayout.h"
#include "ui/SpectrumRefresh.h"
#include "ui/SpectrumSource.h"

namespace corvane::ui {

class SpectrumAnalyzerView : public juce::Component, private juce::Timer {
 public:
  using Source = SpectrumSource;

  /** The feed must outlive the view. */
  explicit SpectrumAnalyzerView(Source& source);
  ~SpectrumAnalyzerView() override;

  void paint(juce::Graphics& g) override;
  void resized() override;

  /** Pulls, analyses and rebuilds the paths; repaints when the picture changed. */
  void refreshFromSource();
  void rebuildWaveformPaths(juce::Rectangle<float> plot);
  void rebuildSpectrumPaths(juce::Rectangle<float> plot);

  /** 0 waveform, 1 spectrum. */
  [[nodiscard]] int getDisplayMode() const noexcept { return displayMode; }
  [[nodiscard]] const SpectrumRefresh& analysis() const noexcept { return refresh; }
  [[nodiscard]] const juce::Path& upperEnvelopePath() const noexcept { return upperEnvelope; }
  [[nodiscard]] const juce::Path& lowerEnvelopePath() const noexcept { return lowerEnvelope; }
  [[nodiscard]] const juce::Path& spectrumLinePath() const noexcept { return spectrumLine; }
  [[nodiscard]] const juce::Path& spectrumFillPath() const noexcept { return spectrumFill; }

  /** Switches between waveform and spectrum; its toggle state is the mode. The editor may reparent it. */
  juce::TextButton modeToggle{"SPAN"};

 private:
  void timerCallback() override;
  void modeToggled();
  /** Shadow, body, outline, title and the mode's grid: everything under the traces. */
  static void paintBackground(juce::Graphics& g, float w, float h, bool spectrum, const SpectrumLayout& layout,
                              const SpectrumAxis& axis);

  Source& source;
  int displayMode = 0;
  SpectrumRefresh refresh;
  juce::Path upperEnvelope;
  juce::Path lowerEnvelope;
  juce::Path spectrumLine;
  juce::Path spectrumFill;
  std::array<juce::Point<float>, SpectrumRefresh::kBins> tracePoints{};
  CachedLayer backgroundLayers;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumAnalyzerView)
};

}  // namespace corvane::ui
