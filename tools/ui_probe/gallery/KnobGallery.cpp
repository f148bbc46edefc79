// Parameter knobs on a real processor's parameter tree, drawn by the editor's look-and-feel: the
// knob columns' size with the value box hidden and pinned, the plated input-trim and output-gain
// knobs, hero knobs, and the linear styles.
#include <memory>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"
#include "ui/ParameterKnob.h"

namespace corvane::probe {
namespace {

using Style = ui::ParameterKnob::Style;

// Sets parameters on a live processor, builds a knob for each exhibit and draws it onto one page.
// Each table row holds the parameter to show, its value and the knob's look; the loop writes the
// value into the parameter tree first, then creates, configures, sizes and draws a temporary knob.
// The processor and the look-and-feel are created before the loop and outlive every knob that
// refers to them.
struct KnobExhibit {
  const char* id;
  const char* label;
  const char* suffix;
  Style style;
  // In the parameter's own units, such as -3.5 for a trim in dB; it is normalised only when
  // written to the tree.
  float value;
  // x and y place the knob on the page; width and height become the component's size.
  juce::Rectangle<int> bounds;
  bool pinned;
  bool plate;
  const char* note;
};

juce::Image drawKnobs() {
  ui::CorvaneLookAndFeel lookAndFeel;
  CorvaneMelodrixAudioProcessor processor;
  auto& state = processor.parameterState;
  // The editor's knob columns give a knob 157 x 69 px, the trim and gain knobs 73 x 56 px.
  const KnobExhibit exhibits[] = {
      {"air", "AIR", "%", Style::rotary, 35.0f, {12, 30, 157, 69}, false, false, "column knob 157x69"},
      {"deess_amount", "DE-ESS", "%", Style::rotary, 25.0f, {184, 30, 157, 69}, true, false, "value box pinned"},
      {"glue_amount", "GLUE", "%", Style::rotary, 85.0f, {356, 30, 157, 69}, true, false, "above 70 %"},
      {"master_mix", "DRY / WET", "%", Style::rotary, 60.0f, {528, 30, 157, 69}, true, false, "linearStatus"},
      {"input_trim", "INPUT TRIM", " dB", Style::rotary, -3.5f, {12, 134, 73, 56}, false, true, "plated 73x56"},
      {"output", "OUTPUT GAIN", " dB", Style::rotary, -6.3f, {184, 134, 73, 56}, true, true, "plated, box"},
      {"harmony_amount", "HARMONICS", "%", Style::hero, 30.0f, {12, 226, 120, 146}, false, false, "hero 120x146"},
      {"reference_depth", "REFERENCE", "%", Style::hero, 72.0f, {184, 226, 120, 146}, true, false, "hero, box"},
      {"premix_energy",
       "PRE-MIX ENERGY",
       " dB",
       Style::linearHorizontal,
       -2.29f,
       {356, 134, 300, 30},
       true,
       false,
       "linear horizontal (never a box)"},
      {"width_amount",
       "WIDENER",
       "%",
       Style::linearHorizontal,
       60.0f,
       {356, 196, 200, 24},
       false,
       false,
       "linear horizontal 200x24"},
      {"spatial_depth",
       "DEPTH",
       "%",
       Style::linearVertical,
       40.0f,
       {356, 256, 40, 116},
       false,
       false,
       "linear vertical"},
      {"retune", "RETUNE", "%", Style::rotary, 20.0f, {528, 256, 72, 90}, true, false, "rotary 72x90"},
  };

  auto page = exhibitPage(700, 400, "Parameter knobs: caption, slider, value box, plate (look-and-feel installed)");
  juce::Graphics g(page);
  for (const auto& exhibit : exhibits) {
    // An id the tree does not know yields null, and then no value is written. The setter expects 0
    // to 1, hence the conversion from real units.
    if (auto* parameter = state.getParameter(exhibit.id))
      parameter->setValueNotifyingHost(parameter->convertTo0to1(exhibit.value));
    ui::ParameterKnob knob(state, exhibit.id, exhibit.label, exhibit.suffix, exhibit.style == Style::rotary ? 0 : 1,
                           exhibit.style);
    knob.setLookAndFeel(&lookAndFeel);
    if (exhibit.plate) {
      knob.setPlain(true);
      knob.setPlateControl(exhibit.label, "");
    }
    // Wrapped in a juce::String to compare the text; comparing the two char pointers would compare
    // addresses.
    if (juce::String(exhibit.id) == "master_mix") knob.slider.getProperties().set(ui::props::linearStatus, true);
    knob.setValueBoxVisible(exhibit.pinned);
    // JUCE calls resized() as soon as the size changes, so sizing last lets any layout done there
    // see the plate and value box settings.
    knob.setSize(exhibit.bounds.getWidth(), exhibit.bounds.getHeight());
    // Qualified because the loop variable has the same name and hides the function.
    probe::exhibit(g, knob, exhibit.bounds.getX(), exhibit.bounds.getY(), exhibit.note);
    // The knob only borrows the look-and-feel, so it lets go before it is destroyed.
    knob.setLookAndFeel(nullptr);
  }
  return page;
}

const GalleryRegistrar registrar{{"knobs", drawKnobs}};

}  // namespace
}  // namespace corvane::probe
