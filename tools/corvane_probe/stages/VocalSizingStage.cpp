#include <memory>
#include <string>

#include "dsp/master/VocalSizingStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

// A mono file is one buffer given as both channels: the stage leaves it alone.
class VocalSizingProbeStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int) override {
    settings_.enabled = true;
    stage_.prepare(sampleRate);
  }
  bool set(const std::string& key, const std::string& value) override {
    auto& s = settings_;
    if (key == "enabled") return parseSetting(value, s.enabled);
    if (key == "measured_centre_to_side_db") return parseSetting(value, s.measuredCentreToSideDb);
    if (key == "target_centre_to_side_db") return parseSetting(value, s.targetCentreToSideDb);
    if (key == "depth") return parseSetting(value, s.depth);
    if (key == "max_gain_db") return parseSetting(value, s.maxGainDb);
    if (key == "steady_fraction") return parseSetting(value, s.steadyFraction);
    if (key == "min_steady_fraction") return parseSetting(value, s.minSteadyFraction);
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
  dsp::VocalSizingStage stage_;
  dsp::VocalSizingStageSettings settings_{};
};

const StageRegistrar registrar({"vocal_sizing",
                                "enabled measured_centre_to_side_db target_centre_to_side_db depth max_gain_db "
                                "steady_fraction min_steady_fraction measured_harshness typical_harshness "
                                "harshness_ceiling",
                                [] { return std::unique_ptr<ProbeStage>(new VocalSizingProbeStage); }});

}  // namespace
}  // namespace corvane::probe
