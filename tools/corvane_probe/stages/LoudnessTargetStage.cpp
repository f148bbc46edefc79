#include "dsp/master/LoudnessTargetStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

// A stage sees the file once, so the measurement is handed in (measured_lufs, measured_tp,
// measured_plr, e.g. from `corvane_probe master FILE`); the stage plans from it and applies the gain.
class LoudnessTargetAdapter final : public ProbeStage {
 public:
  LoudnessTargetAdapter() {
    settings_.enabled = true;
    profile_.valid = true;
    profile_.integratedLufs = -120.0;
    profile_.truePeakDbtp = -120.0;
  }
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "target") return parseSetting(value, settings_.targetLufs);
    if (key == "ceiling") return parseSetting(value, settings_.ceilingDbtp);
    if (key == "min_plr") return parseSetting(value, settings_.minPlrDb);
    if (key == "max_limit") return parseSetting(value, settings_.maxLimitDb);
    if (key == "max_boost") return parseSetting(value, settings_.maxBoostDb);
    if (key == "max_cut") return parseSetting(value, settings_.maxCutDb);
    if (key == "smooth") return parseSetting(value, settings_.smoothS);
    if (key == "measured_lufs") return parseSetting(value, profile_.integratedLufs);
    if (key == "measured_tp") return parseSetting(value, profile_.truePeakDbtp);
    if (key == "measured_plr") return parseSetting(value, profile_.peakToLoudnessRatioDb);
    return false;
  }
  void start() override {
    if (profile_.peakToLoudnessRatioDb == 0.0)
      profile_.peakToLoudnessRatioDb = profile_.truePeakDbtp - profile_.integratedLufs;
    stage_.setSettings(settings_);
    stage_.setMeasuredProfile(profile_);
    stage_.reset();
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      stage_.process(left);
    else
      stage_.processLinked(left, right);
  }
  void printReadouts() override {
    const auto& p = stage_.currentPlan();
    print("valid", p.valid);
    print("on_target", p.onTarget);
    print("target_lufs", p.targetLufs);
    print("wanted_gain_db", p.wantedGainDb);
    print("applied_gain_db", p.appliedGainDb);
    print("resulting_lufs", p.resultingLufs);
    print("resulting_true_peak_dbtp", p.resultingTruePeakDbtp);
    print("limiter_db", p.limiterDb);
    print("remaining_db", p.remainingDb);
    print("limited_by_ceiling", p.limitedByCeiling);
    print("limited_by_plr", p.limitedByPlr);
    print("limited_by_gain_range", p.limitedByGainRange);
    print("plr_too_low", p.plrTooLow);
  }

 private:
  dsp::LoudnessTargetStage stage_;
  dsp::LoudnessTargetSettings settings_;
  analysis::MasteringProfileResult profile_;
};

const StageRegistrar registrar(
    {"loudness_target",
     "enabled target ceiling min_plr max_limit max_boost max_cut smooth measured_lufs measured_tp measured_plr",
     [] { return std::unique_ptr<ProbeStage>(new LoudnessTargetAdapter); }});

}  // namespace
}  // namespace corvane::probe
