// ui_probe font HEIGHT [bold]: the typeface the interface's font source resolves to on this machine.
#include "tools/corvane_probe/ProbeCommand.h"
#include "ui/UiFont.h"

namespace corvane::probe {
namespace {

// Declared ahead because runFont names the command in its usage errors, while the command's
// definition needs runFont.
extern const Command kFont;

int runFont(const Arguments& args) {
  double height = 0.0;
  // Written as a negated comparison so that NaN, for which every ordering test is false, is
  // refused along with zero and negative heights.
  if (args.empty() || args.size() > 2 || !parseDouble(args[0], height) || !(height > 0.0))
    return usageError(kFont, "A positive height is needed.");
  const bool bold = args.size() == 2 && args[1] == "bold";
  const auto font = ui::uiFont(static_cast<float>(height), bold);
  // Prints an empty name when the font resolves to no typeface, rather than following a null
  // pointer.
  print("typeface", font.getTypefacePtr() != nullptr ? font.getTypefacePtr()->getName().toStdString() : "");
  print("style", font.getTypefaceStyle().toStdString());
  print("height", static_cast<double>(font.getHeight()));
  print("bold", font.isBold());
  print("width_of_sample", static_cast<double>(juce::GlyphArrangement::getStringWidth(font, "CORVANE 0123")));
  return 0;
}

const Command kFont{"font", "HEIGHT [bold]", "the typeface, style and text width the interface font gives", runFont};
const Registrar registrar{kFont};

}  // namespace
}  // namespace corvane::probe
