#include "dsp/master/LoudnessRangeStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class LoudnessRangeAdapter final : public ProbeStage {
 public:
  LoudnessRangeAdapter() {
    settings_.enabled = true;
    settings_.amount = 1.0;
  }
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "target_lra") return parseSetting(value, settings_.targetLra);
    if (key == "amount") return parseSetting(value, settings_.amount);
    if (key == "max_cut") return parseSetting(value, settings_.maxCutDb);
    if (key == "max_boost") return parseSetting(value, settings_.maxBoostDb);
    if (key == "max_ratio") return parseSetting(value, settings_.maxRatio);
    if (key == "ride_time") return parseSetting(value, settings_.rideTimeS);
    if (key == "low_crossover") return parseSetting(value, settings_.lowCrossoverHz);
    if (key == "low_share") return parseSetting(value, settings_.lowShare);
    return false;
  }
  void start() override { stage_.setSettings(settings_); }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      stage_.process(left);
    else
      stage_.processLinked(left, right);
  }
  void printReadouts() override {
    print("integrated_lufs", stage_.integratedLufs());
    print("loudness_range_lu", stage_.loudnessRangeLu());
    print("ride_ratio", stage_.rideRatio());
    print("target_ride_db", stage_.targetRideDb());
    print("current_ride_db", stage_.currentRideDb());
  }

 private:
  dsp::LoudnessRangeStage stage_;
  dsp::LoudnessRangeStage::Settings settings_;
};

const StageRegistrar registrar(
    {"loudness_range", "enabled target_lra amount max_cut max_boost max_ratio ride_time low_crossover low_share",
     [] { return std::unique_ptr<ProbeStage>(new LoudnessRangeAdapter); }});

}  // namespace
}  // namespace corvane::probe
