#include "dsp/master/MasterBassStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class MasterBassAdapter final : public ProbeStage {
 public:
  MasterBassAdapter() { settings_.enabled = true; }
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "freq") return parseSetting(value, settings_.freqHz);
    if (key == "weight") return parseSetting(value, settings_.weightDb);
    if (key == "tilt") return parseSetting(value, settings_.tiltDb);
    if (key == "amount") return parseSetting(value, settings_.amount);
    if (key == "max_boost") return parseSetting(value, settings_.maxBoostDb);
    if (key == "max_cut") return parseSetting(value, settings_.maxCutDb);
    if (key == "adaptive") return parseSetting(value, settings_.adaptive);
    if (key == "target") return parseSetting(value, settings_.targetDb);
    if (key == "low_side_share") return parseSetting(value, settings_.lowSideSharePct);
    return false;
  }
  void start() override {
    stage_.setSettings(settings_);
    stage_.reset();
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      stage_.process(left);
    else
      stage_.processLinked(left, right);
  }
  void printReadouts() override {
    print("ride_db", double(stage_.rideDb()));
    print("reference_db", double(stage_.referenceDb()));
    print("last_hit_db", double(stage_.lastHitDb()));
    print("hit_count", static_cast<int>(stage_.hitCount()));
    print("side_reduction_db", stage_.sideReductionDb());
  }

 private:
  dsp::MasterBassStage stage_;
  dsp::MasterBassStageSettings settings_;
};

const StageRegistrar registrar({"master_bass",
                                "enabled freq weight tilt amount max_boost max_cut adaptive target low_side_share",
                                [] { return std::unique_ptr<ProbeStage>(new MasterBassAdapter); }});

}  // namespace
}  // namespace corvane::probe
