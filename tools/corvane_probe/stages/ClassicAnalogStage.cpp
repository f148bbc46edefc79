// `corvane_probe stage classic_analog`: the classic analog colour stage over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/ClassicAnalogStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class ClassicAnalogAdapter final : public ProbeStage {
 public:
  ClassicAnalogAdapter() { settings_.enabled = true; }
  void prepare(double sampleRate, int /*channels*/) override { rate_ = sampleRate; }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    return false;
  }
  void start() override {
    stage_.setSettings(settings_);
    stage_.prepare(rate_);
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty()) {
      stage_.process(left);
    } else {
      stage_.processLinked(left, right);
    }
    maxReduction_ = std::max(maxReduction_, double(stage_.gainReductionDb()));
    lowestGuard_ = std::min(lowestGuard_, stage_.guardGain());
  }
  void printReadouts() override {
    print("gain_reduction_db", double(stage_.gainReductionDb()));
    print("max_block_gain_reduction_db", maxReduction_);
    print("guard_gain", stage_.guardGain());
    print("lowest_block_guard_gain", lowestGuard_);
  }

 private:
  dsp::ClassicAnalogStage stage_;
  dsp::ClassicAnalogStageSettings settings_;
  double rate_ = 48000.0;
  double maxReduction_ = 0.0;
  double lowestGuard_ = 1.0;
};

const StageRegistrar registrar({"classic_analog", "enabled",
                                [] { return std::unique_ptr<ProbeStage>(new ClassicAnalogAdapter); }});

}  // namespace
}  // namespace corvane::probe
