// The faceplate's cost: a full rebuild of the cached image (the painter into a fresh image, as after
// a size change) and the copy of the warm cache that every other paint of the editor does.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/CachedFaceplateComponent.h"
#include "editor/EditorLayout.h"
#include "editor/FaceplatePainter.h"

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

// The faceplate component with its cache, painted into its parent's image the way every editor
// paint reaches it once the cache is warm.
void BM_FaceplateWarmCopy(benchmark::State& state) {
  gui();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto input = faceplateAt(width, height);
  juce::Component editor;
  corvane::editor::CachedFaceplateComponent faceplate;
  int rebuilds = 0;
  faceplate.painter = [&](juce::Graphics& g) {
    ++rebuilds;
    corvane::editor::paintFaceplate(g, input);
  };
  editor.setSize(width, height);
  editor.addAndMakeVisible(faceplate);
  faceplate.setBounds(editor.getLocalBounds());
  juce::Image image(juce::Image::RGB, width, height, true);
  {
    juce::Graphics g(image);
    editor.paintEntireComponent(g, false);
  }
  for (auto _ : state) {
    juce::Graphics g(image);
    editor.paintEntireComponent(g, false);
    benchmark::DoNotOptimize(image.getPixelAt(width / 2, height / 2));
  }
  state.counters["rebuilds"] = rebuilds;
}
BENCHMARK(BM_FaceplateWarmCopy)->Args({1024, 623})->Args({1440, 876})->Unit(benchmark::kMillisecond);

}  // namespace
