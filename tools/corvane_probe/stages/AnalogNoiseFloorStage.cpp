// `corvane_probe stage analog_noise_floor`: adds the analog noise floor to a file.

#include "dsp/vocal/AnalogNoiseFloor.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

struct ModeSetting {
  // The value used when --set gives no mode; 2 is the high setting.
  int mode = 2;
};
const SettingKey<ModeSetting> kKeys[] = {{"mode", &ModeSetting::mode}};

class AnalogNoiseFloorAdapter final : public RecordStageAdapter<dsp::AnalogNoiseFloor, ModeSetting> {
 public:
  AnalogNoiseFloorAdapter() : RecordStageAdapter(kKeys, StageStart::Settings) {}
  void printReadouts() override {
    // Read back from the stage rather than from settings_, so the line shows what the stage
    // reports.
    print("mode", static_cast<int>(stage_.mode()));
    print("level", stage_.level());
    // Both calibrations are printed for a mono file too.
    print("calibration_left", stage_.calibration(0));
    print("calibration_right", stage_.calibration(1));
  }

 private:
  // The link between the parsed record and the stage: a new field has no effect until it is passed
  // on here.
  void applySettings() override { stage_.setMode(settings_.mode); }
};

const StageRegistrar registrar({"analog_noise_floor", "mode (0 off, 1 low, 2 high)",
                                [] { return std::unique_ptr<ProbeStage>(new AnalogNoiseFloorAdapter); }});

}  // namespace
}  // namespace corvane::probe
