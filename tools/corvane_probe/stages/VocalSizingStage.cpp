// `corvane_probe stage vocal_sizing`: the reference chain's centre-to-side stage over a file; a mono
// file runs as two identical channels, which the stage leaves alone.

#include "dsp/master/VocalSizingStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::VocalSizingStageSettings;
// The measured values are keys like the targets: they come from the caller as settings, so a run
// can be given figures that differ from the file's own. The help text repeats all ten names.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},
    {"measured_centre_to_side_db", &Settings::measuredCentreToSideDb},
    {"target_centre_to_side_db", &Settings::targetCentreToSideDb},
    {"depth", &Settings::depth},
    {"max_gain_db", &Settings::maxGainDb},
    {"steady_fraction", &Settings::steadyFraction},
    {"min_steady_fraction", &Settings::minSteadyFraction},
    {"measured_harshness", &Settings::measuredHarshness},
    {"typical_harshness", &Settings::typicalHarshness},
    {"harshness_ceiling", &Settings::harshnessCeiling},
};

class VocalSizingAdapter final : public RecordStageAdapter<dsp::VocalSizingStage, Settings> {
 public:
  // `switchedOn` supplies only the starting settings; a later `enabled` key can still replace its
  // value. With equal channels the side signal is zero, for example (0.4 - 0.4) / 2, which leaves
  // a side gain nothing to scale.
  VocalSizingAdapter()
      : RecordStageAdapter(kKeys, StageStart::Settings, switchedOn<Settings>(), MonoInput::BothChannels) {}
  void printReadouts() override {
    print("applied_gain_db", stage_.appliedGainDb());
    // Tells the guard's state at print time alone. This adapter gathers nothing between blocks, so
    // a guard that acted earlier and let go again does not show.
    print("guard_active", stage_.guardActive());
  }
};

const StageRegistrar registrar({"vocal_sizing",
                                "enabled measured_centre_to_side_db target_centre_to_side_db depth max_gain_db "
                                "steady_fraction min_steady_fraction measured_harshness typical_harshness "
                                "harshness_ceiling",
                                [] { return std::unique_ptr<ProbeStage>(new VocalSizingAdapter); }});

}  // namespace
}  // namespace corvane::probe
