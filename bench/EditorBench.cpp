// The whole editor's drawing cost over a real processor: a paint of the whole window once the
// faceplate's cache is warm, the same paint right after the faceplate was invalidated (its rebuild,
// as after a size change or a meter switched off), and what one idle timer tick costs: the tick
// itself and the repaint of whatever it marked dirty.
#include <benchmark/benchmark.h>

#include "bench/GuiBenchSupport.h"
#include "tests/support/EditorHarness.h"

namespace {

using corvane::test::EditorHarness;
using corvane::test::Host;

// Collects the areas the editor's children ask to repaint, in editor coordinates, in place of
// painting them.
class DirtyRecorder : public juce::CachedComponentImage {
 public:
  explicit DirtyRecorder(juce::RectangleList<int>& target) : dirty(target) {}
  void paint(juce::Graphics&) override {}
  bool invalidateAll() override {
    dirty.add(wholeArea);
    return false;
  }
  bool invalidate(const juce::Rectangle<int>& area) override {
    dirty.add(area);
    return false;
  }
  void releaseResources() override {}
  juce::Rectangle<int> wholeArea;

 private:
  juce::RectangleList<int>& dirty;
};

struct OpenEditor {
  EditorHarness harness{Host::standalone};
  juce::Image image;

  OpenEditor(int width, int height) : image(juce::Image::ARGB, width, height, true) {
    corvane::bench::initialiseGui();
    auto& editor = harness.editor();
    editor.setSize(width, height);
    editor.setVisible(true);
    harness.tick();
    paint(editor.getLocalBounds());  // warms the faceplate's cache
  }

  void paint(const juce::RectangleList<int>& area) {
    juce::Graphics g(image);
    g.reduceClipRegion(area);
    harness.editor().paintEntireComponent(g, false);
  }
};

void BM_EditorWarmPaint(benchmark::State& state) {
  corvane::bench::initialiseGui();
  OpenEditor open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const juce::RectangleList<int> whole(open.harness.editor().getLocalBounds());
  for (auto _ : state) {
    open.paint(whole);
    benchmark::DoNotOptimize(open.image.getPixelAt(1, 1));
  }
}
BENCHMARK(BM_EditorWarmPaint)->Args({1024, 623})->Args({1440, 876})->Unit(benchmark::kMillisecond);

void BM_EditorFaceplateRebuild(benchmark::State& state) {
  corvane::bench::initialiseGui();
  OpenEditor open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto* faceplate = open.harness.child("faceplateComponent");
  const juce::RectangleList<int> whole(open.harness.editor().getLocalBounds());
  for (auto _ : state) {
    faceplate->repaint();  // what a new layout does: the cached image is rebuilt at the next paint
    open.paint(whole);
    benchmark::DoNotOptimize(open.image.getPixelAt(1, 1));
  }
}
BENCHMARK(BM_EditorFaceplateRebuild)->Args({1024, 623})->Args({1440, 876})->Unit(benchmark::kMillisecond);

void BM_EditorIdleTick(benchmark::State& state) {
  corvane::bench::initialiseGui();
  OpenEditor open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto& editor = open.harness.editor();
  open.harness.tick(10);  // past the first ticks' one-off changes
  juce::RectangleList<int> dirty;
  double dirtyPixels = 0.0;
  for (auto _ : state) {
    dirty.clear();
    auto* recorder = new DirtyRecorder(dirty);
    recorder->wholeArea = editor.getLocalBounds();
    editor.setCachedComponentImage(recorder);
    dirty.clear();
    open.harness.tick();
    editor.setCachedComponentImage(nullptr);
    if (!dirty.isEmpty()) open.paint(dirty);
    for (const auto& r : dirty) dirtyPixels += static_cast<double>(r.getWidth()) * r.getHeight();
  }
  state.counters["dirtyPixelsPerTick"] = benchmark::Counter(dirtyPixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditorIdleTick)->Args({1024, 623})->Args({1440, 876})->Unit(benchmark::kMillisecond);

}  // namespace
