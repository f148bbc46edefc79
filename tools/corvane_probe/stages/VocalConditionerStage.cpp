// `corvane_probe stage conditioner`: the pre-mix clean-up over a file, linked in stereo.

#include "dsp/vocal/VocalConditioner.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::ConditionerSettings;
// Nine keys, which the help text lists in another order, with `leveler` last; a key added here has
// to be added there by hand.
const SettingKey<Settings> kKeys[] = {
    {"leveler", &Settings::leveler},
    {"high_pass_hz", &Settings::highPassHz},
    {"noise_floor_db", &Settings::noiseFloorDb},
    {"max_gate_db", &Settings::maxGateDb},
    {"low_level_hf_cut_db", &Settings::lowLevelHfCutDb},
    {"hf_reduce_db", &Settings::hfReduceDb},
    {"target_level_db", &Settings::targetLevelDb},
    {"max_boost_db", &Settings::maxBoostDb},
    {"output_db", &Settings::outputDb},
};

class ConditionerAdapter final : public RecordStageAdapter<dsp::VocalConditioner, Settings> {
 public:
  // No starting settings are passed, unlike in the stages that begin with a braced value, so the
  // base class's default argument decides them.
  ConditionerAdapter() : RecordStageAdapter(kKeys, StageStart::Settings) {}
  void printReadouts() override {
    // Reads the values back from the stage instead of the adapter's own copy, so a value the stage
    // had altered on taking it would show here as altered.
    const auto& s = stage_.settings();
    print("high_pass_hz", s.highPassHz);
    print("noise_floor_db", s.noiseFloorDb);
    print("max_gate_db", s.maxGateDb);
    print("leveler", s.leveler);
  }
};

// The lambda builds a new adapter on each call, so no settings carry over between them.
const StageRegistrar registrar({"conditioner",
                                "high_pass_hz noise_floor_db max_gate_db low_level_hf_cut_db hf_reduce_db "
                                "target_level_db max_boost_db output_db leveler",
                                [] { return std::unique_ptr<ProbeStage>(new ConditionerAdapter); }});

}  // namespace
}  // namespace corvane::probe
