// `corvane_probe stage analog_noise_floor`: adds the analog noise floor to a file.

#include "dsp/vocal/AnalogNoiseFloor.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class AnalogNoiseFloorAdapter final : public ProbeStage {
 public:
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    return key == "mode" && parseSetting(value, mode_);
  }
  void start() override { stage_.setMode(mode_); }
  void process(std::span<float> left, std::span<float> right) override { processMonoOrLinked(stage_, left, right); }
  void printReadouts() override {
    print("mode", static_cast<int>(stage_.mode()));
    print("level", stage_.level());
    print("calibration_left", stage_.calibration(0));
    print("calibration_right", stage_.calibration(1));
  }

 private:
  dsp::AnalogNoiseFloor stage_;
  int mode_ = 2;
};

const StageRegistrar registrar({"analog_noise_floor", "mode (0 off, 1 low, 2 high)",
                                [] { return std::unique_ptr<ProbeStage>(new AnalogNoiseFloorAdapter); }});

}  // namespace
}  // namespace corvane::probe
