#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/GuiBenchSupport.h"
#include "ui/MeterComponent.h"
#include "ui/PeakMeterStrip.h"

namespace {

using corvane::bench::initialiseGui;

// One repaint as the editor's timer causes it on every tick while there is signal: a new level,
// then the whole meter painted into an image of its own size.
template <typename Meter>
void paintWhileLevelMoves(benchmark::State& state, Meter& meter, int width, int height) {
  meter.setSize(width, height);
  juce::Image image(juce::Image::ARGB, width, height, true);
  const float levels[] = {-3.0f, -9.5f, -18.0f, 1.5f, -30.0f, -12.0f};
  std::size_t tick = 0;
  for (auto _ : state) {
    meter.setLevelDb(levels[tick++ % std::size(levels)]);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff20251c));
    meter.paintEntireComponent(g, false);
    benchmark::DoNotOptimize(image.getPixelAt(width / 2, height / 2));
  }
}

void BM_MeterComponentPaint(benchmark::State& state) {
  initialiseGui();
  corvane::ui::MeterComponent meter("OUT");
  meter.setMeterType(5, "K-20");
  paintWhileLevelMoves(state, meter, 65, 199);
}
BENCHMARK(BM_MeterComponentPaint)->Unit(benchmark::kMicrosecond);

void BM_PeakMeterStripPaint(benchmark::State& state) {
  initialiseGui();
  corvane::ui::PeakMeterStrip strip("IN");
  paintWhileLevelMoves(state, strip, 34, 220);
}
BENCHMARK(BM_PeakMeterStripPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
