// `corvane_probe stage high_end_texture`: the reference chain's upper-presence stage over a file; a
// mono file runs as two identical channels.

#include "dsp/master/HighEndTextureStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::HighEndTextureStageSettings;
// Feeds the upper-presence stage with measurements and targets given as text keys, then prints the
// gain it applied and whether its guard is active. The measured_* values come from the caller;
// nothing here derives them from the audio. The table and the adapter's constructor arguments are
// what sets this stage apart, since there is no parsing or block handling of its own.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},
    {"measured_sustain", &Settings::measuredSustain},
    {"target_sustain", &Settings::targetSustain},
    {"depth", &Settings::depth},
    {"max_gain_db", &Settings::maxGainDb},
    {"measured_presence_to_air", &Settings::measuredPresenceToAir},
    {"target_presence_to_air", &Settings::targetPresenceToAir},
    {"measured_harshness", &Settings::measuredHarshness},
    {"typical_harshness", &Settings::typicalHarshness},
    {"harshness_ceiling", &Settings::harshnessCeiling},
};

class HighEndTextureAdapter final : public RecordStageAdapter<dsp::HighEndTextureStage, Settings> {
 public:
  // The starting record comes from a helper instead of a positional list, so this line does not
  // depend on the order of the ten fields.
  HighEndTextureAdapter()
      : RecordStageAdapter(kKeys, StageStart::Settings, switchedOn<Settings>(), MonoInput::BothChannels) {}
  // Both readouts are the stage's state at the time of the call; no per-block extreme is kept.
  void printReadouts() override {
    print("applied_gain_db", stage_.appliedGainDb());
    print("guard_active", stage_.guardActive());
  }
};

const StageRegistrar registrar({"high_end_texture",
                                "enabled measured_sustain target_sustain depth max_gain_db measured_presence_to_air "
                                "target_presence_to_air measured_harshness typical_harshness harshness_ceiling",
                                [] { return std::unique_ptr<ProbeStage>(new HighEndTextureAdapter); }});

}  // namespace
}  // namespace corvane::probe
