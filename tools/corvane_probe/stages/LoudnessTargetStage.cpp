// `corvane_probe stage loudness_target`: the planned loudness gain over a file.

#include "dsp/master/LoudnessTargetStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::LoudnessTargetSettings;
using Profile = analysis::MasteringProfileResult;
// Plans a loudness gain from a measurement supplied as text and applies it to the audio. Two
// tables split the keys: this one fills the stage settings, the next fills the measured profile.
// start() completes the profile and hands both to the stage, and printReadouts() then shows the
// resulting plan and which limits shaped it.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},  {"target", &Settings::targetLufs},    {"ceiling", &Settings::ceilingDbtp},
    {"min_plr", &Settings::minPlrDb}, {"max_limit", &Settings::maxLimitDb}, {"max_boost", &Settings::maxBoostDb},
    {"max_cut", &Settings::maxCutDb}, {"smooth", &Settings::smoothS},
};
const SettingKey<Profile> kMeasurementKeys[] = {{"measured_lufs", &Profile::integratedLufs},
                                                {"measured_tp", &Profile::truePeakDbtp},
                                                {"measured_plr", &Profile::peakToLoudnessRatioDb}};

// A stage sees the file once, so the measurement is handed in (measured_lufs, measured_tp,
// measured_plr, e.g. from `corvane_probe master FILE`); the stage plans from it and applies the gain.
class LoudnessTargetAdapter final : public RecordStageAdapter<dsp::LoudnessTargetStage, Settings> {
 public:
  // Marks the profile valid from the outset and puts both levels at -120, so a run without
  // measured_* keys plans from that very low level.
  LoudnessTargetAdapter() : RecordStageAdapter(kKeys, StageStart::Settings, {true}) {
    profile_.valid = true;
    profile_.integratedLufs = -120.0;
    profile_.truePeakDbtp = -120.0;
  }
  // Whatever the first table refuses is tried in the second. The two share no key names, so a bad
  // value for target cannot land in the profile.
  bool set(const std::string& key, const std::string& value) override {
    return RecordStageAdapter::set(key, value) || setMember(kMeasurementKeys, profile_, key, value);
  }
  // Does the whole start itself without calling the base version, so the settings have to be
  // passed on here.
  void start() override {
    // A ratio of 0.0 counts as not given and is derived as peak minus loudness: measured_tp -1 and
    // measured_lufs -14 give 13. Passing measured_plr as 0 therefore also asks for the derived
    // value.
    if (profile_.peakToLoudnessRatioDb == 0.0)
      profile_.peakToLoudnessRatioDb = profile_.truePeakDbtp - profile_.integratedLufs;
    stage_.setSettings(settings_);
    stage_.setMeasuredProfile(profile_);
    stage_.reset();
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
    print("overshoot_db", p.overshootDb);
    print("limited_by_ceiling", p.limitedByCeiling);
    print("limited_by_plr", p.limitedByPlr);
    print("limited_by_gain_range", p.limitedByGainRange);
    print("plr_too_low", p.plrTooLow);
  }

 private:
  Profile profile_;
};

const StageRegistrar registrar(
    {"loudness_target",
     "enabled target ceiling min_plr max_limit max_boost max_cut smooth measured_lufs measured_tp measured_plr",
     [] { return std::unique_ptr<ProbeStage>(new LoudnessTargetAdapter); }});

}  // namespace
}  // namespace corvane::probe
