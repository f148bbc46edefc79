// `corvane_probe stage analog_crosstalk`: the analog channel bleed over a stereo file (a mono file
// passes unchanged: the bleed needs two channels).

#include "dsp/vocal/AnalogCrosstalk.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

struct ModeSetting {
  int mode = 2;
};
const SettingKey<ModeSetting> kKeys[] = {{"mode", &ModeSetting::mode}};

class AnalogCrosstalkAdapter final : public RecordStageAdapter<dsp::AnalogCrosstalk, ModeSetting> {
 public:
  AnalogCrosstalkAdapter() : RecordStageAdapter(kKeys, StageStart::Settings, {}, MonoInput::PassUnchanged) {}
  void printReadouts() override {
    print("mode", static_cast<int>(stage_.mode()));
    print("delay_samples", stage_.delaySamples());
    print("level", stage_.level());
    print("processed", channels_ == 2);
  }

 private:
  void applySettings() override { stage_.setMode(settings_.mode); }
};

const StageRegistrar registrar({"analog_crosstalk", "mode (0 off, 1 low, 2 high); stereo only",
                                [] { return std::unique_ptr<ProbeStage>(new AnalogCrosstalkAdapter); }});

}  // namespace
}  // namespace corvane::probe
