#include <memory>
#include <string>

#include "dsp/master/HighEndTextureStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class HighEndTextureProbeStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int) override {
    settings_.enabled = true;
    stage_.prepare(sampleRate);
  }
  bool set(const std::string& key, const std::string& value) override {
    auto& s = settings_;
    if (key == "enabled") return parseSetting(value, s.enabled);
    if (key == "measured_sustain") return parseSetting(value, s.measuredSustain);
    if (key == "target_sustain") return parseSetting(value, s.targetSustain);
    if (key == "depth") return parseSetting(value, s.depth);
    if (key == "max_gain_db") return parseSetting(value, s.maxGainDb);
    if (key == "measured_presence_to_air") return parseSetting(value, s.measuredPresenceToAir);
    if (key == "target_presence_to_air") return parseSetting(value, s.targetPresenceToAir);
    if (key == "measured_harshness") return parseSetting(value, s.measuredHarshness);
    if (key == "typical_harshness") return parseSetting(value, s.typicalHarshness);
    if (key == "harshness_ceiling") return parseSetting(value, s.harshnessCeiling);
    return false;
  }
  void start() override { stage_.setSettings(settings_); }
  void process(std::span<float> left, std::span<float> right) override {
    stage_.processLinked(left, right.empty() ? left : right);
  }
  void printReadouts() override {
    print("applied_gain_db", stage_.appliedGainDb());
    print("guard_active", stage_.guardActive());
  }

 private:
  dsp::HighEndTextureStage stage_;
  dsp::HighEndTextureStageSettings settings_{};
};

const StageRegistrar registrar({"high_end_texture",
                                "enabled measured_sustain target_sustain depth max_gain_db measured_presence_to_air "
                                "target_presence_to_air measured_harshness typical_harshness harshness_ceiling",
                                [] { return std::unique_ptr<ProbeStage>(new HighEndTextureProbeStage); }});

}  // namespace
}  // namespace corvane::probe
