// Parameter knobs on a real processor's parameter tree: the four styles, the plain plated knobs of
// input trim and output gain, pinned value boxes, a hero knob, and the linear styles.
#include <memory>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tools/ui_probe/Gallery.h"
#include "ui/ParameterKnob.h"

namespace corvane::probe {
namespace {

using Style = ui::ParameterKnob::Style;

struct Exhibit {
  const char* id;
  const char* label;
  const char* suffix;
  int decimals;
  Style style;
  float value;
  juce::Rectangle<int> bounds;
  bool pinned;
  bool plate;
  const char* note;
};

juce::Image drawKnobs() {
  CorvaneMelodrixAudioProcessor processor;
  auto& state = processor.parameterState;
  const Exhibit exhibits[] = {
      {"air", "AIR", "%", 0, Style::rotary, 35.0f, {16, 30, 72, 90}, false, false, "rotary"},
      {"deess_amount", "DE-ESS", "%", 0, Style::rotary, 25.0f, {112, 30, 72, 90}, true, false, "rotary, box pinned"},
      {"glue_amount", "GLUE", "%", 0, Style::rotary, 85.0f, {208, 30, 72, 90}, true, false, "rotary above 70 %"},
      {"input_trim", "INPUT TRIM", " dB", 1, Style::rotary, -3.5f, {304, 30, 74, 81}, false, true, "plain, plate"},
      {"output", "OUTPUT GAIN", " dB", 1, Style::rotary, -6.3f, {412, 30, 74, 81}, true, true, "plain, plate, box"},
      {"master_mix", "DRY / WET", "%", 0, Style::hero, 100.0f, {16, 168, 120, 146}, true, false, "hero, box pinned"},
      {"harmony_amount", "HARMONICS", "%", 0, Style::hero, 30.0f, {160, 168, 120, 146}, false, false, "hero"},
      {"premix_energy",
       "PRE-MIX ENERGY",
       " dB",
       2,
       Style::linearHorizontal,
       -2.29f,
       {304, 180, 240, 30},
       true,
       false,
       "linear horizontal (never a box)"},
      {"width_amount",
       "WIDENER",
       "%",
       0,
       Style::linearHorizontal,
       60.0f,
       {304, 236, 200, 24},
       false,
       false,
       "linear horizontal, 200 x 24"},
      {"spatial_depth", "DEPTH", "%", 0, Style::linearVertical, 40.0f, {560, 168, 40, 146}, false, false, "vertical"},
  };

  juce::Component page;
  page.setSize(620, 340);
  std::vector<std::unique_ptr<ui::ParameterKnob>> knobs;
  for (const auto& exhibit : exhibits) {
    if (auto* parameter = state.getParameter(exhibit.id))
      parameter->setValueNotifyingHost(parameter->convertTo0to1(exhibit.value));
    auto knob = std::make_unique<ui::ParameterKnob>(state, exhibit.id, exhibit.label, exhibit.suffix, exhibit.decimals,
                                                    exhibit.style);
    if (exhibit.plate) {
      knob->setPlain(true);
      knob->setPlateControl(exhibit.label, "");
    }
    knob->setValueBoxVisible(exhibit.pinned);
    knob->setBounds(exhibit.bounds);
    page.addAndMakeVisible(*knob);
    knobs.push_back(std::move(knob));
  }

  auto image = snapshot(page, juce::Colour(0xff20251c));
  juce::Graphics g(image);
  for (const auto& exhibit : exhibits) {
    const int below = exhibit.bounds.getBottom() + 2;
    caption(g, exhibit.note, exhibit.bounds.getX(), exhibit.style == Style::linearHorizontal ? below - 2 : below,
            exhibit.style == Style::linearHorizontal ? 240 : 110);
  }
  caption(g, "Parameter knobs (caption, slider, value box, plate)", 16, 6, 400);
  return image;
}

const GalleryRegistrar registrar{{"knobs", drawKnobs}};

}  // namespace
}  // namespace corvane::probe
