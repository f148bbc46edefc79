// ui_probe knob ID [label suffix decimals style value]: a parameter knob on a fresh processor's
// parameter tree, with its texts, partner and layout. Defaults are those of the editor's knob
// factory: the id as caption, "%", 0 decimals, the rotary style and the parameter's default value.
#include <array>

#include "processor/PluginProcessor.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "ui/ParameterKnob.h"

namespace corvane::probe {
namespace {

using Style = ui::ParameterKnob::Style;

// Checks the arguments, builds a real processor with one knob on its parameter tree, optionally
// moves that knob, then prints what the knob reports about itself. The arguments are positional,
// so a later one can be given only with those before it, and they are checked before the processor
// is built. The command is declared here ahead of its definition because runKnob names it in its
// usage errors while the definition itself needs runKnob.
extern const Command kKnob;

struct StyleName {
  const char* name;
  Style style;
  int width;  // the size the probe lays the knob out at
  int height;
};

// The order matters: the first entry is the style used when none is given, and an entry's index is
// accepted in place of its name, so "1" selects hero at 120 x 146.
constexpr std::array<StyleName, 4> kStyles{{{"rotary", Style::rotary, 72, 90},
                                            {"hero", Style::hero, 120, 146},
                                            {"linearHorizontal", Style::linearHorizontal, 240, 30},
                                            {"linearVertical", Style::linearVertical, 40, 140}}};

std::string boundsText(juce::Rectangle<int> r) {
  return std::to_string(r.getX()) + " " + std::to_string(r.getY()) + " " + std::to_string(r.getWidth()) + " " +
         std::to_string(r.getHeight());
}

int runKnob(const Arguments& args) {
  if (args.empty() || args.size() > 6) return usageError(kKnob, "A parameter id and at most five more values.");
  const juce::String id(args[0]);
  const juce::String label = args.size() > 1 ? juce::String(args[1]) : id;
  const juce::String suffix = args.size() > 2 ? juce::String(args[2]) : juce::String("%");
  long long decimals = 0;
  if (args.size() > 3 && (!parseInt(args[3], decimals) || decimals < 0 || decimals > 7))
    return usageError(kKnob, "Decimals must be 0 to 7.");
  const StyleName* style = &kStyles[0];
  if (args.size() > 4) {
    // Cleared so that a text matching no entry can be told from the default style. Names are
    // compared exactly, including case.
    style = nullptr;
    for (std::size_t i = 0; i < kStyles.size(); ++i)
      if (args[4] == kStyles[i].name || args[4] == std::to_string(i)) style = &kStyles[i];
    if (style == nullptr) return usageError(kKnob, "The style is rotary, hero, linearHorizontal or linearVertical.");
  }
  double value = 0.0;
  if (args.size() > 5 && !parseDouble(args[5], value)) return usageError(kKnob, "The value must be a number.");

  // Declared before the knob, so it is destroyed after it and the parameter tree outlives the knob
  // built on it.
  CorvaneMelodrixAudioProcessor processor;
  ui::ParameterKnob knob(processor.parameterState, id, label, suffix, static_cast<int>(decimals), style->style);
  knob.setSize(style->width, style->height);
  if (args.size() > 5) {
    // The argument is in the parameter's own units, but the host call takes 0 to 1, hence the
    // conversion. An id with no parameter has nothing to convert with, so the number goes straight
    // to the slider.
    if (auto* parameter = processor.parameterState.getParameter(id))
      parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(value)));
    else
      knob.slider.setValue(value, juce::dontSendNotification);
  }

  print("bound", processor.parameterState.getParameter(id) != nullptr);
  print("style", style->name);
  print("caption", knob.getCaption().getText().toStdString());
  print("tooltip", knob.slider.getTooltip().toStdString());
  print("title", knob.getTitle().toStdString());
  print("description", knob.getDescription().toStdString());
  print("value", knob.slider.getValue());
  print("value_text", knob.getValueText().toStdString());
  print("partner", ui::partnerEnableParameterId(id).toStdString());
  print("bounds", boundsText(knob.getLocalBounds()));
  print("caption_bounds", boundsText(knob.getCaption().getBounds()));
  print("slider_bounds", boundsText(knob.slider.getBounds()));
  return 0;
}

const Command kKnob{"knob", "ID [label suffix decimals style value]",
                    "a parameter knob's caption, help text, value text, partner and layout", runKnob};
const Registrar registrar{kKnob};

}  // namespace
}  // namespace corvane::probe
