// `corvane_probe stage vocal_dynamics`: the two-stage vocal dynamics over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/VocalDynamicsV2.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class VocalDynamicsAdapter final : public ProbeStage {
 public:
  VocalDynamicsAdapter() { settings_.enabled = true; }
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "auto_threshold") return parseSetting(value, settings_.autoThreshold);
    if (key == "makeup") return parseSetting(value, settings_.makeup);
    if (key == "host_bpm") return parseSetting(value, hostBpm_);
    auto& s = settings_;
    double* target = key == "input_db"              ? &s.inputDb
                     : key == "auto_target_db"      ? &s.autoTargetDb
                     : key == "stage1_threshold_db" ? &s.stage1ThresholdDb
                     : key == "stage1_ratio"        ? &s.stage1Ratio
                     : key == "stage1_knee_db"      ? &s.stage1KneeDb
                     : key == "stage1_attack_ms"    ? &s.stage1AttackMs
                     : key == "stage1_release_ms"   ? &s.stage1ReleaseMs
                     : key == "stage1_range_db"     ? &s.stage1RangeDb
                     : key == "stage2_threshold_db" ? &s.stage2ThresholdDb
                     : key == "stage2_ratio"        ? &s.stage2Ratio
                     : key == "stage2_knee_db"      ? &s.stage2KneeDb
                     : key == "stage2_attack_ms"    ? &s.stage2AttackMs
                     : key == "stage2_release_ms"   ? &s.stage2ReleaseMs
                     : key == "stage2_range_db"     ? &s.stage2RangeDb
                     : key == "sidechain_hp_hz"     ? &s.sidechainHpHz
                     : key == "crest_weight"        ? &s.crestWeight
                     : key == "mix"                 ? &s.mix
                     : key == "makeup_weight"       ? &s.makeupWeight
                     : key == "max_makeup_db"       ? &s.maxMakeupDb
                     : key == "output_db"           ? &s.outputDb
                                                    : nullptr;
    return target != nullptr && parseSetting(value, *target);
  }
  void start() override {
    stage_.setSettings(settings_);
    stage_.setHostTempoBpm(hostBpm_);
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty()) {
      stage_.process(left);
    } else {
      stage_.processLinked(left, right);
    }
    maxReduction_ = std::max(maxReduction_, double(stage_.gainReductionDb()));
  }
  void printReadouts() override {
    print("stage1_reduction_db", double(stage_.stage1ReductionDb()));
    print("stage2_reduction_db", double(stage_.stage2ReductionDb()));
    print("gain_reduction_db", double(stage_.gainReductionDb()));
    print("makeup_db", double(stage_.makeupDb()));
    print("max_block_gain_reduction_db", maxReduction_);
  }

 private:
  dsp::VocalDynamicsV2 stage_;
  dsp::VocalDynamicsV2Settings settings_;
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
