#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/GuiBenchSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/ParameterKnob.h"

namespace {

using corvane::bench::needGui;

// The heaviest knob the editor paints: a plated knob (input trim / output gain) with its value
// box shown, as while the user turns it; the value moves between paints.
void BM_PlatedKnobWithValueBoxPaint(benchmark::State& state) {
  needGui();
  CorvaneMelodrixAudioProcessor processor;
  corvane::ui::ParameterKnob knob(processor.parameterState, "output", "OUTPUT GAIN", " dB", 1,
                                  corvane::ui::ParameterKnob::Style::rotary);
  knob.setPlain(true);
  knob.setPlateControl("Output Gain", "Adjust final output gain");
  knob.setValueBoxVisible(true);
  knob.setSize(84, 100);
  juce::Image image(juce::Image::ARGB, 84, 100, true);
  auto* output = processor.parameterState.getParameter("output");
  int tick = 0;
  for (auto _ : state) {
    output->setValueNotifyingHost(static_cast<float>(tick++ % 100) / 100.0f);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff20251c));
    knob.paintEntireComponent(g, false);
    benchmark::DoNotOptimize(image.getPixelAt(42, 50));
  }
}
BENCHMARK(BM_PlatedKnobWithValueBoxPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
