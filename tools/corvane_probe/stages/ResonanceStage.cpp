// `corvane_probe stage resonance`: the resonance suppressor over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/ResonanceSuppressor.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::ResonanceSuppressor::Settings;
// Runs the resonance suppressor and finds the deepest cut made in any band. afterBlock() scans the
// band gains into one running minimum, and printReadouts() converts that linear gain to decibels.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled}, {"depth", &Settings::depth},        {"threshold_db", &Settings::thresholdDb},
    {"max_db", &Settings::maxDb},    {"attack_ms", &Settings::attackMs}, {"release_ms", &Settings::releaseMs},
};

class ResonanceStage final : public RecordStageAdapter<dsp::ResonanceSuppressor, Settings> {
 public:
  // The processor's fixed shape at full depth.
  ResonanceStage() : RecordStageAdapter(kKeys, StageStart::Settings, {true, 1.0, 6.0, 9.0, 15.0, 60.0}) {}
  void printReadouts() override {
    print("bands", stage_.bandCount());
    print("lowest_band_gain_db", dsp::gainToDb(lowestGain_));
  }

 private:
  // One minimum covers the bands and blocks together, so the result does not tell where the cut
  // was. Gains of 0.9, 0.5 and 0.8 leave 0.5, printed as about -6 dB.
  void afterBlock() override {
    for (std::size_t k = 0; k < stage_.bandCount(); ++k) lowestGain_ = std::min(lowestGain_, stage_.bandGain(k));
  }
  // Starts at unity, so a run without any cut prints 0 dB; gains above 1.0 leave it unchanged.
  double lowestGain_ = 1.0;
};

const StageRegistrar registrar({"resonance",
                                "enabled (on/off), depth (0..1), threshold_db (0..24), max_db (0..18), "
                                "attack_ms (5..120), release_ms (10..400)",
                                [] { return std::unique_ptr<ProbeStage>(new ResonanceStage()); }});

}  // namespace
}  // namespace corvane::probe
