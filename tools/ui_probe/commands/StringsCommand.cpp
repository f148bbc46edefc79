// ui_probe strings: every fixed text of the knobs and meters as id=text lines, for checking the
// tables from outside: the help texts (tip.ID), the partners (partner.ID) and the meter-type
// captions and meter texts (meter_type[i], meter.NAME.*, strip.NAME.*).
#include <string>

#include "tools/corvane_probe/ProbeCommand.h"
#include "ui/MeterComponent.h"
#include "ui/ParameterKnob.h"
#include "ui/PeakMeterStrip.h"

namespace corvane::probe {
namespace {

extern const Command kStrings;

template <typename Meter>
void printMeterTexts(const char* kind, const char* name) {
  Meter meter(name);
  const auto prefix = std::string(kind) + "." + name + ".";
  print(prefix + "title", meter.getTitle().toStdString());
  print(prefix + "description", meter.getDescription().toStdString());
  print(prefix + "tooltip", meter.getTooltip().toStdString());
}

int runStrings(const Arguments& args) {
  if (!args.empty()) return usageError(kStrings, "No arguments are taken.");
  for (const auto& [id, text] : ui::controlTips()) print("tip." + id.toStdString(), text);
  for (const auto& [id, partner] : ui::partnerEnableParameterIds())
    print("partner." + id.toStdString(), partner.toStdString());
  for (std::size_t i = 0; i < ui::meterTypeShortNames.size(); ++i)
    print("meter_type[" + std::to_string(i) + "]", ui::meterTypeShortNames[i]);
  for (const char* name : {"IN", "OUT"}) {
    printMeterTexts<ui::MeterComponent>("meter", name);
    printMeterTexts<ui::PeakMeterStrip>("strip", name);
  }
  print("tips", ui::controlTips().size());
  print("partners", ui::partnerEnableParameterIds().size());
  return 0;
}

const Command kStrings{"strings", "", "every help text, partner and meter caption as id=text lines", runStrings};
const Registrar registrar{kStrings};

}  // namespace
}  // namespace corvane::probe
