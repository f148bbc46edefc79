// `corvane_probe stage vocal_dynamics`: the two-stage vocal dynamics over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/VocalDynamicsV2.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::VocalDynamicsV2Settings;
// Holds the 23 keys that map straight to a settings field. The help text names 24, because
// `host_bpm` has no field here and is caught in set().
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},
    {"auto_threshold", &Settings::autoThreshold},
    {"makeup", &Settings::makeup},
    {"input_db", &Settings::inputDb},
    {"auto_target_db", &Settings::autoTargetDb},
    {"stage1_threshold_db", &Settings::stage1ThresholdDb},
    {"stage1_ratio", &Settings::stage1Ratio},
    {"stage1_knee_db", &Settings::stage1KneeDb},
    {"stage1_attack_ms", &Settings::stage1AttackMs},
    {"stage1_release_ms", &Settings::stage1ReleaseMs},
    {"stage1_range_db", &Settings::stage1RangeDb},
    {"stage2_threshold_db", &Settings::stage2ThresholdDb},
    {"stage2_ratio", &Settings::stage2Ratio},
    {"stage2_knee_db", &Settings::stage2KneeDb},
    {"stage2_attack_ms", &Settings::stage2AttackMs},
    {"stage2_release_ms", &Settings::stage2ReleaseMs},
    {"stage2_range_db", &Settings::stage2RangeDb},
    {"sidechain_hp_hz", &Settings::sidechainHpHz},
    {"crest_weight", &Settings::crestWeight},
    {"mix", &Settings::mix},
    {"makeup_weight", &Settings::makeupWeight},
    {"max_makeup_db", &Settings::maxMakeupDb},
    {"output_db", &Settings::outputDb},
};

// Adds one input to the common adapter, the host's tempo, which reaches the stage by a call of its
// own. It travels from set() through `hostBpm_` to start(), so a tempo set after start() would not
// reach the stage.
class VocalDynamicsAdapter final : public RecordStageAdapter<dsp::VocalDynamicsV2, Settings> {
 public:
  VocalDynamicsAdapter() : RecordStageAdapter(kKeys, StageStart::Settings, {true}) {}
  // Catches `host_bpm` before the table lookup, which does not know the name; the other keys pass
  // through, and the base class's answer is returned unchanged.
  bool set(const std::string& key, const std::string& value) override {
    if (key == "host_bpm") return parseSetting(value, hostBpm_);
    return RecordStageAdapter::set(key, value);
  }
  void start() override {
    // The base class starts the stage first and the tempo follows, so nothing done to the stage
    // during that start can overwrite it.
    RecordStageAdapter::start();
    stage_.setHostTempoBpm(hostBpm_);
  }
  void printReadouts() override {
    print("stage1_reduction_db", double(stage_.stage1ReductionDb()));
    print("stage2_reduction_db", double(stage_.stage2ReductionDb()));
    print("gain_reduction_db", double(stage_.gainReductionDb()));
    print("makeup_db", double(stage_.makeupDb()));
    // Covers the combined reduction over the run; the four values above are single readings at
    // print time, and no maximum is kept for either stage alone.
    print("max_block_gain_reduction_db", maxReduction_);
  }

 private:
  // Compares block by block against the largest value so far: after 4, 7 and 6 dB it holds 7.
  void afterBlock() override { maxReduction_ = std::max(maxReduction_, double(stage_.gainReductionDb())); }
  // Stays 0 when no `host_bpm` is given, and start() passes that 0 on to the stage all the same.
  double hostBpm_ = 0.0;
  double maxReduction_ = 0.0;
};

const StageRegistrar registrar(
    {"vocal_dynamics",
     "enabled input_db auto_threshold auto_target_db stage1_threshold_db stage1_ratio stage1_knee_db "
     "stage1_attack_ms stage1_release_ms stage1_range_db stage2_threshold_db stage2_ratio stage2_knee_db "
     "stage2_attack_ms stage2_release_ms stage2_range_db sidechain_hp_hz crest_weight mix makeup makeup_weight "
     "max_makeup_db output_db host_bpm",
     [] { return std::unique_ptr<ProbeStage>(new VocalDynamicsAdapter); }});

}  // namespace
}  // namespace corvane::probe
