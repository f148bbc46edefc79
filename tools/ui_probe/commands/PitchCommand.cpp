// ui_probe pitch HZ CONF CENTS BPM BPMCONF KEY KEYCONF: the pitch display's three texts and their
// colours for a set of readouts (KEY as one argument, "" for none).
#include "tools/corvane_probe/ProbeCommand.h"
#include "ui/PitchReadouts.h"

namespace corvane::probe {
namespace {

extern const Command kPitch;

int runPitch(const Arguments& args) {
  double values[7] = {};
  if (args.size() != 7) return usageError(kPitch, "Seven readouts are needed.");
  for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 6u})
    if (!parseDouble(args[i], values[i])) return usageError(kPitch, "Every readout but the key must be a number.");
  const auto left = ui::pitchNoteReadout(static_cast<float>(values[0]), static_cast<float>(values[1]));
  const auto right = ui::pitchCorrectionReadout(static_cast<float>(values[2]));
  const auto footer = ui::pitchFooterReadout(juce::String::fromUTF8(args[5].c_str()), static_cast<float>(values[6]),
                                             static_cast<float>(values[3]), static_cast<float>(values[4]));
  print("left", left.text.toStdString());
  print("left_colour", left.colour.toString().toStdString());
  print("right", right.text.toStdString());
  print("right_colour", right.colour.toString().toStdString());
  print("footer", footer.text.toStdString());
  print("footer_colour", footer.colour.toString().toStdString());
  return 0;
}

const Command kPitch{"pitch", "HZ CONF CENTS BPM BPMCONF KEY KEYCONF",
                     "the pitch display's note, correction and footer texts with their colours", runPitch};
const Registrar registrar{kPitch};

}  // namespace
}  // namespace corvane::probe
