// `corvane_probe stage declick`: the click repair over a file; its 8-sample delay is removed.

#include "dsp/vocal/DeClickStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::DeClickStage::Settings;
// Drives the click repair from text keys and reports how many samples it repaired. Two settings go
// through this table, while max_run is handled in set() because it is stored as an unsigned
// integer and needs its own range check.
const SettingKey<Settings> kKeys[] = {{"enabled", &Settings::enabled}, {"sensitivity", &Settings::sensitivity}};

class DeClickAdapter final : public RecordStageAdapter<dsp::DeClickStage, Settings> {
 public:
  DeClickAdapter() : RecordStageAdapter(kKeys, StageStart::Settings, {true}) {}
  // The value is read as a double and cut to a whole number: 12.7 stores 12, while -1 and 2e6
  // return false and leave maxRun as it was.
  bool set(const std::string& key, const std::string& value) override {
    if (key != "max_run") return RecordStageAdapter::set(key, value);
    double v = 0.0;
    // Written as !(v >= 0.0) so that NaN fails too; the conversion to an unsigned integer is
    // undefined for NaN and for values of -1 or below.
    if (!parseSetting(value, v) || !(v >= 0.0) || v > 1e6) return false;
    settings_.maxRun = static_cast<std::uint64_t>(v);
    return true;
  }
  // Reads the switch from the stage, not from settings_, so the answer follows what the stage
  // holds. A disabled stage reports 0.
  [[nodiscard]] int latencySamples() const override {
    return stage_.settings().enabled ? dsp::DeClickStage::kDelaySamples : 0;
  }
  void printReadouts() override {
    print("sensitivity", stage_.settings().sensitivity);
    print("max_run", static_cast<std::int64_t>(stage_.settings().maxRun));
    print("repaired_samples", static_cast<std::int64_t>(stage_.repairedSamples()));
  }
};

const StageRegistrar registrar({"declick", "enabled sensitivity max_run",
                                [] { return std::unique_ptr<ProbeStage>(new DeClickAdapter); }});

}  // namespace
}  // namespace corvane::probe
