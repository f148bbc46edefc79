// `corvane_probe stage harmony`: the key-aware harmonic stage over a file in a given key.

#include <cmath>

#include "dsp/vocal/KeyScaleSpectralStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::KeyScaleSpectralSettings;
// Runs the harmonic stage in a musical key chosen by the caller. Values for the stage's settings
// record go through this table, while root, mode and confidence are held in the adapter and handed
// over separately in start(). Note that lift is the switch and lift_db is the amount.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},
    {"lift", &Settings::liftEnabled},
    {"amount", &Settings::amount},
    {"max_cut_db", &Settings::maxCutDb},
    {"lift_db", &Settings::liftDb},
    {"min_key_confidence", &Settings::minKeyConfidence},
    {"duck", &Settings::duck},
    {"ratio_offset_db", &Settings::ratioOffsetDb},
    {"min_hz", &Settings::minHz},
    {"max_hz", &Settings::maxHz},
    {"lift_max_hz", &Settings::liftMaxHz},
};

class HarmonyStage final : public RecordStageAdapter<dsp::KeyScaleSpectralStage, Settings> {
 public:
  // The processor's settings at full amount.
  HarmonyStage()
      : RecordStageAdapter(kKeys, StageStart::Settings,
                           {true, 1.0, 1.5, 0.75, true, 0.35, 1.0, 4.0, 120.0, 2000.0, 1200.0}) {}
  // Takes the three musical-key values first and passes other names to the table. Mode names are
  // case-sensitive and have numeric aliases: minor and 2 both give Minor, while Minor returns
  // false and leaves mode_ unchanged.
  bool set(const std::string& key, const std::string& value) override {
    if (key == "mode") {
      if (value == "major" || value == "1")
        mode_ = analysis::MusicMode::Major;
      else if (value == "minor" || value == "2")
        mode_ = analysis::MusicMode::Minor;
      else if (value == "none" || value == "0")
        mode_ = analysis::MusicMode::None;
      else
        return false;
      return true;
    }
    if (key == "confidence") return parseSetting(value, confidence_);
    if (key != "root") return RecordStageAdapter::set(key, value);
    double v = 0.0;
    // Whole numbers from -1 to 11 pass, so 3 and -1 are accepted while 3.5 and 12 are refused. NaN
    // is refused as well, because it compares unequal to its own floor. The cast below therefore
    // loses nothing.
    if (!parseSetting(value, v) || v != std::floor(v) || v < -1.0 || v > 11.0) return false;
    root_ = static_cast<int>(v);
    return true;
  }
  // The musical key goes in after the base start, so nothing done there can overwrite it. Values
  // set later than this call do not reach the stage until start() runs again.
  void start() override {
    RecordStageAdapter::start();
    stage_.setDetectedKey(root_, mode_, confidence_);
  }
  void printReadouts() override {
    print("active", stage_.active());
    print("probes", stage_.probeCount());
    print("cut_probes", stage_.cutProbeCount());
    print("lift_probes", stage_.liftProbeCount());
  }

 private:
  // Without a root or mode key the run uses root 0 in major at confidence 1.0, not "no key"; that
  // has to be asked for with root -1 or mode none.
  int root_ = 0;
  analysis::MusicMode mode_ = analysis::MusicMode::Major;
  double confidence_ = 1.0;
};

const StageRegistrar registrar({"harmony",
                                "root (0..11, -1 none), mode (major/minor/none), confidence, enabled, amount, "
                                "max_cut_db, lift_db, lift (on/off), min_key_confidence, duck, ratio_offset_db, "
                                "min_hz, max_hz, lift_max_hz",
                                [] { return std::unique_ptr<ProbeStage>(new HarmonyStage()); }});

}  // namespace
}  // namespace corvane::probe
