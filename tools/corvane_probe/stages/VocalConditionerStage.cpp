// `corvane_probe stage conditioner`: the pre-mix clean-up over a file, linked in stereo.

#include "dsp/vocal/VocalConditioner.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class ConditionerAdapter final : public ProbeStage {
 public:
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "leveler") return parseSetting(value, settings_.leveler);
    double* target = key == "high_pass_hz"          ? &settings_.highPassHz
                     : key == "noise_floor_db"      ? &settings_.noiseFloorDb
                     : key == "max_gate_db"         ? &settings_.maxGateDb
                     : key == "low_level_hf_cut_db" ? &settings_.lowLevelHfCutDb
                     : key == "hf_reduce_db"        ? &settings_.hfReduceDb
                     : key == "target_level_db"     ? &settings_.targetLevelDb
                     : key == "max_boost_db"        ? &settings_.maxBoostDb
                     : key == "output_db"           ? &settings_.outputDb
                                                    : nullptr;
    return target != nullptr && parseSetting(value, *target);
  }
  void start() override { stage_.setSettings(settings_); }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty()) {
      stage_.process(left);
    } else {
      stage_.processLinked(left, right);
    }
  }
  void printReadouts() override {
    const auto& s = stage_.settings();
    print("high_pass_hz", s.highPassHz);
    print("noise_floor_db", s.noiseFloorDb);
    print("max_gate_db", s.maxGateDb);
    print("leveler", s.leveler);
  }

 private:
  dsp::VocalConditioner stage_;
  dsp::ConditionerSettings settings_;
};

const StageRegistrar registrar({"conditioner",
                                "high_pass_hz noise_floor_db max_gate_db low_level_hf_cut_db hf_reduce_db "
                                "target_level_db max_boost_db output_db leveler",
                                [] { return std::unique_ptr<ProbeStage>(new ConditionerAdapter); }});

}  // namespace
}  // namespace corvane::probe
