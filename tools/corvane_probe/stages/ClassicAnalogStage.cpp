// `corvane_probe stage classic_analog`: the classic analog colour stage over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/ClassicAnalogStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::ClassicAnalogStageSettings;
// Runs the classic analog stage with its on/off switch as the one setting, and remembers the
// strongest action seen. afterBlock() folds the stage's current readings into two running
// extremes, which printReadouts() reports beside the latest values.
const SettingKey<Settings> kKeys[] = {{"enabled", &Settings::enabled}};

class ClassicAnalogAdapter final : public RecordStageAdapter<dsp::ClassicAnalogStage, Settings> {
 public:
  ClassicAnalogAdapter() : RecordStageAdapter(kKeys, StageStart::SettingsThenPrepare, {true}) {}
  void printReadouts() override {
    print("gain_reduction_db", double(stage_.gainReductionDb()));
    print("max_block_gain_reduction_db", maxReduction_);
    print("guard_gain", stage_.guardGain());
    print("lowest_block_guard_gain", lowestGuard_);
  }

 private:
  // Reduction grows upward, so the maximum is kept; guard gain falls as it acts, so the minimum is
  // kept. Reductions of 0.5, 2.0 and 1.0 dB leave 2.0 here, while gain_reduction_db shows the
  // last, 1.0.
  void afterBlock() override {
    maxReduction_ = std::max(maxReduction_, double(stage_.gainReductionDb()));
    lowestGuard_ = std::min(lowestGuard_, stage_.guardGain());
  }
  double maxReduction_ = 0.0;
  double lowestGuard_ = 1.0;
};

const StageRegistrar registrar({"classic_analog", "enabled",
                                [] { return std::unique_ptr<ProbeStage>(new ClassicAnalogAdapter); }});

}  // namespace
}  // namespace corvane::probe
