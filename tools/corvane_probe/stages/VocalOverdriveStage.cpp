// `corvane_probe stage vocal_overdrive`: the vocal overdrive over a file.

#include "dsp/vocal/VocalOverdriveStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::VocalOverdriveSettings;
// `mode` is missing here because set() converts it to a byte itself.
const SettingKey<Settings> kKeys[] = {{"drive", &Settings::drive}};

class VocalOverdriveAdapter final : public RecordStageAdapter<dsp::VocalOverdriveStage, Settings> {
 public:
  // The braced values fill the settings by position, so their order must follow that of the
  // settings' fields.
  VocalOverdriveAdapter() : RecordStageAdapter(kKeys, StageStart::SettingsThenPrepare, {1, 0.75}) {}
  bool set(const std::string& key, const std::string& value) override {
    if (key != "mode") return RecordStageAdapter::set(key, value);
    double v = 0.0;
    // The negated range test also refuses NaN, for which both comparisons are false. It has to
    // precede the cast, since converting an out-of-range double to a byte is undefined.
    if (!parseSetting(value, v) || !(v >= 0.0 && v <= 255.0)) return false;
    // Drops the fraction: 2.7 becomes 2, while 255.5 was already refused.
    settings_.mode = static_cast<std::uint8_t>(v);
    return true;
  }
  void printReadouts() override { print("smoothed_drive", stage_.smoothedDrive()); }
};

const StageRegistrar registrar({"vocal_overdrive", "mode drive",
                                [] { return std::unique_ptr<ProbeStage>(new VocalOverdriveAdapter); }});

}  // namespace
}  // namespace corvane::probe
