/*
 * Turns a root and a kind into a dsp::Scale, prints what it holds, then looks up the nearest scale
 * note for each further argument. The command object and runScale refer to each other, so the
 * function is declared first. The registrar comes last because objects at namespace scope in one
 * file are built in the order they are defined.
 */
#include <string>

#include "analysis/Scale.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

int runScale(const Arguments& args);

const Command kScaleCommand{"scale", "ROOT KIND [MIDI ...]",
                            "a scale's pitch classes (ROOT 0-11 or any integer, KIND 0-7 as the scale choice, "
                            "7 = custom) and the nearest in-scale note of each fractional MIDI pitch",
                            runScale};

int runScale(const Arguments& args) {
  if (args.size() < 2) return usageError(kScaleCommand, "Give a root and a kind.");
  long long root = 0;
  long long kind = 0;
  // The limit keeps the later cast to int in range; the root printed is the one the scale reports,
  // not the argument.
  if (!parseInt(args[0], root) || root < -1000000 || root > 1000000)
    return usageError(kScaleCommand, "ROOT must be a whole number.");
  if (!parseInt(args[1], kind) || kind < 0 || kind > 7)
    return usageError(kScaleCommand, "KIND must be a whole number from 0 to 7.");

  const dsp::Scale scale(static_cast<int>(root), static_cast<dsp::ScaleKind>(kind));
  print("root", scale.root());
  print("kind", static_cast<int>(scale.kind()));
  std::string classes;
  for (int pc = 0; pc < 12; ++pc) {
    if (!scale.containsPitchClass(pc)) continue;
    // A comma goes before each class but the first, as in 0,2,4.
    if (!classes.empty()) classes += ',';
    classes += std::to_string(pc);
  }
  print("pitch_classes", classes);
  for (std::size_t i = 2; i < args.size(); ++i) {
    double midi = 0.0;
    if (!parseDouble(args[i], midi)) return usageError(kScaleCommand, "\"" + args[i] + "\" is not a number.");
    print("nearest[" + args[i] + "]", scale.nearestMidiNote(midi));
  }
  return 0;
}

const Registrar registrar(kScaleCommand);

}  // namespace
}  // namespace corvane::probe
