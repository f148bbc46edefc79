#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/GuiBenchSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/ParameterKnob.h"

namespace {

using corvane::bench::initialiseGui;
using corvane::ui::ParameterKnob;

// A knob with its value box shown, as while the user turns it, drawn by the editor's look-and-feel
// at the editor's size; the value moves between paints.
void paintTurningKnob(benchmark::State& state, const char* id, const char* label, const char* suffix, bool plated,
                      int width, int height) {
  initialiseGui();
  CorvaneMelodrixAudioProcessor processor;
  ParameterKnob knob(processor.parameterState, id, label, suffix, 1, ParameterKnob::Style::rotary);
  knob.setLookAndFeel(&corvane::bench::lookAndFeel());
  if (plated) {
    knob.setPlain(true);
    knob.setPlateControl(label, "help");
  }
  knob.setValueBoxVisible(true);
  knob.setSize(width, height);
  juce::Image image(juce::Image::ARGB, width, height, true);
  auto* parameter = processor.parameterState.getParameter(id);
  int tick = 0;
  for (auto _ : state) {
    parameter->setValueNotifyingHost(static_cast<float>(tick++ % 100) / 100.0f);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff3b4233));
    knob.paintEntireComponent(g, false);
    benchmark::DoNotOptimize(image.getPixelAt(width / 2, height / 2));
  }
  knob.setLookAndFeel(nullptr);
}

// The input-trim and output-gain knobs: plain body on a screwed plate.
void BM_PlatedKnobWithValueBoxPaint(benchmark::State& state) {
  paintTurningKnob(state, "output", "OUTPUT GAIN", " dB", true, 73, 56);
}
BENCHMARK(BM_PlatedKnobWithValueBoxPaint)->Unit(benchmark::kMicrosecond);

// A knob of the editor's knob columns: full body with scale, track and value arc.
void BM_ColumnKnobWithValueBoxPaint(benchmark::State& state) {
  paintTurningKnob(state, "glue_amount", "GLUE", "%", false, 157, 69);
}
BENCHMARK(BM_ColumnKnobWithValueBoxPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
