// The faceplate's cost: a full rebuild of the cached image (the painter into a fresh image, as after
// a size change), the copy of the warm cache that every other paint of the editor does, and the
// repaint a change of the live tempo and key line causes.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/CachedFaceplateComponent.h"
#include "editor/EditorLayout.h"
#include "editor/FaceplatePainter.h"
#include "editor/LiveReadout.h"

namespace {

const juce::ScopedJuceInitialiser_GUI& gui() {
  static const juce::ScopedJuceInitialiser_GUI initialiser;
  return initialiser;
}

corvane::editor::FaceplateInput faceplateAt(int width, int height) {
  corvane::editor::EditorLayout::Input input;
  input.width = width;
  input.height = height;
  input.isStandalone = true;
  return corvane::editor::FaceplateInput::fromLayout(corvane::editor::EditorLayout::compute(input), input);
}

void BM_FaceplateRebuild(benchmark::State& state) {
  gui();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto input = faceplateAt(width, height);
  juce::Image image(juce::Image::RGB, width, height, true);
  for (auto _ : state) {
    juce::Graphics g(image);
    corvane::editor::paintFaceplate(g, input);
    benchmark::DoNotOptimize(image.getPixelAt(width / 2, height / 2));
  }
  state.counters["pixels"] = static_cast<double>(width) * height;
}
BENCHMARK(BM_FaceplateRebuild)->Args({1024, 623})->Args({1440, 876})->Unit(benchmark::kMillisecond);

// An editor stand-in: the cached faceplate at the back and the live line's transparent layer over
// its area, painted once so that the cache is warm.
struct WarmFaceplate {
  juce::Component editor;
  corvane::editor::CachedFaceplateComponent faceplate;
  juce::Component readouts;
  int rebuilds = 0;
  juce::Image image;

  WarmFaceplate(int width, int height) : image(juce::Image::RGB, width, height, true) {
    faceplate.painter = [this, input = faceplateAt(width, height)](juce::Graphics& g) {
      ++rebuilds;
      corvane::editor::paintFaceplate(g, input);
    };
    editor.setSize(width, height);
    editor.addAndMakeVisible(faceplate);
    editor.addAndMakeVisible(readouts);
    faceplate.setBounds(editor.getLocalBounds());
    readouts.setBounds(faceplateAt(width, height).areas.liveReadoutArea);
    paint(editor.getLocalBounds());
  }

  void paint(juce::Rectangle<int> area) {
    juce::Graphics g(image);
    g.reduceClipRegion(area);
    editor.paintEntireComponent(g, false);
  }
};

// Every paint of the whole editor once the cache is warm: the faceplate is copied, not painted.
void BM_FaceplateWarmCopy(benchmark::State& state) {
  gui();
  WarmFaceplate warm(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    warm.paint(warm.editor.getLocalBounds());
    benchmark::DoNotOptimize(warm.image.getPixelAt(1, 1));
  }
  state.counters["rebuilds"] = warm.rebuilds;
}
BENCHMARK(BM_FaceplateWarmCopy)->Args({1024, 623})->Args({1440, 876})->Unit(benchmark::kMillisecond);

// A change of the tempo or key: the live line's area alone is repainted, the cached faceplate under
// it copied and the line drawn over it.
void BM_LiveReadoutChange(benchmark::State& state) {
  gui();
  WarmFaceplate warm(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto area = warm.readouts.getBounds();
  const auto line = corvane::editor::liveReadoutLine({119.6f, 0.8f, 9, 2.0f});
  for (auto _ : state) {
    warm.paint(area);
    juce::Graphics g(warm.image);
    corvane::editor::drawLiveReadout(g, area, line);
    benchmark::DoNotOptimize(warm.image.getPixelAt(area.getX(), area.getY()));
  }
  state.counters["rebuilds"] = warm.rebuilds;
}
BENCHMARK(BM_LiveReadoutChange)->Args({1024, 623})->Args({1440, 876})->Unit(benchmark::kMicrosecond);

}  // namespace
