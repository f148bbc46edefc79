// `corvane_probe stage spectral_match`: the spectral match over a file. `frozen=g0,…,g8` runs the
// file the way an export renders: with that correction frozen in.

#include <string>

#include "dsp/master/ReferenceMatchStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::ReferenceMatchStage::Settings;
// Runs the spectral match either adapting to the audio or with a fixed correction given as frozen.
// Ordinary keys fill the settings through this table; set() stores the frozen gains apart, and
// applySettings() gives them to the stage after the settings. The readouts then show level,
// correction and clamping band by band.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},         {"amount", &Settings::amount},       {"max_cut_db", &Settings::maxCutDb},
    {"max_boost_db", &Settings::maxBoostDb}, {"no_sub_cut", &Settings::noSubCut}, {"profile", &Settings::profile},
};

class SpectralMatchAdapter final : public RecordStageAdapter<dsp::ReferenceMatchStage, Settings> {
 public:
  SpectralMatchAdapter() : RecordStageAdapter(kKeys, StageStart::Settings, switchedOn<Settings>()) {}
  bool set(const std::string& key, const std::string& value) override {
    // The assignment inside the return makes freeze_ follow the parse result: a good list turns
    // freezing on, and a bad one returns false and turns it off, even after an earlier good list.
    if (key == "frozen") return freeze_ = parseSetting(value, frozen_);
    return RecordStageAdapter::set(key, value);
  }
  void printReadouts() override {
    const auto levels = stage_.bandLevelsDb();
    const auto gains = stage_.targetCorrectionDb();
    const auto clamped = stage_.clampedBands();
    for (std::size_t b = 0; b < dsp::kBandCount; ++b) {
      const std::string name(dsp::kBands[b].name);
      print("level_db_" + name, levels[b]);
      print("correction_db_" + name, gains[b]);
      print("clamped_" + name, clamped[b]);
    }
    print("has_measurement", stage_.hasMeasurement());
    print("frozen", stage_.isFrozen());
  }

 private:
  // The frozen correction goes in last, so setSettings() cannot overwrite it. Without a valid
  // frozen key that step is skipped.
  void applySettings() override {
    stage_.setSettings(settings_);
    if (freeze_) stage_.restoreFrozenCorrectionForRender(frozen_);
  }

  // Nine gains, one for each of g0 to g8; the zeros are not used unless freeze_ is set.
  std::array<double, 9> frozen_{};
  bool freeze_ = false;
};

const StageRegistrar registrar({"spectral_match",
                                "enabled amount max_cut_db max_boost_db no_sub_cut profile frozen=g0,…,g8",
                                [] { return std::unique_ptr<ProbeStage>(new SpectralMatchAdapter); }});

}  // namespace
}  // namespace corvane::probe
