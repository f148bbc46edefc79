// ui_probe meter TYPE DB...: a segment meter fed one level per editor tick, as the editor feeds it
// (meter type first, then the level); prints what it shows after each update. TYPE is the
// `meter_type` index or its caption; "nan" and "inf" are accepted as levels.
#include <cmath>
#include <string>

#include "tools/corvane_probe/ProbeCommand.h"
#include "ui/MeterComponent.h"

namespace corvane::probe {
namespace {

extern const Command kMeter;

int typeIndex(const std::string& text) {
  for (std::size_t i = 0; i < ui::meterTypeShortNames.size(); ++i)
    if (text == ui::meterTypeShortNames[i] || text == std::to_string(i)) return static_cast<int>(i);
  return -1;
}

bool parseLevel(const std::string& text, float& out) {
  if (text == "nan" || text == "NaN") {
    out = std::nanf("");
    return true;
  }
  double value = 0.0;
  if (text == "inf" || text == "-inf") {
    out = text == "inf" ? INFINITY : -INFINITY;
    return true;
  }
  if (!parseDouble(text, value)) return false;
  out = static_cast<float>(value);
  return true;
}

int runMeter(const Arguments& args) {
  if (args.size() < 2) return usageError(kMeter, "A meter type and at least one level are needed.");
  const int type = typeIndex(args[0]);
  if (type < 0) return usageError(kMeter, "The meter type is 0 to 6 or one of its captions.");
  ui::MeterComponent meter("OUT");
  meter.setSize(65, 199);
  for (std::size_t i = 1; i < args.size(); ++i) {
    float db = 0.0f;
    if (!parseLevel(args[i], db)) return usageError(kMeter, "Every level must be a number, nan or inf.");
    meter.setMeterType(type, ui::meterTypeShortNames[static_cast<std::size_t>(type)]);
    meter.setLevelDb(db);
    const auto index = "[" + std::to_string(i - 1) + "]";
    print("level" + index, static_cast<double>(meter.getLevelDb()));
    print("peak" + index, static_cast<double>(meter.getPeakDb()));
    print("repaints" + index, meter.getRepaintCount());
  }
  print("type_caption", meter.getTypeCaption().toStdString());
  print("repaints", meter.getRepaintCount());
  return 0;
}

const Command kMeter{"meter", "TYPE DB...", "a segment meter's level, held peak and repaints after each update",
                     runMeter};
const Registrar registrar{kMeter};

}  // namespace
}  // namespace corvane::probe
