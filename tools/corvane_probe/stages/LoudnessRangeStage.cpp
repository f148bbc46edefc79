// `corvane_probe stage loudness_range`: the loudness-range ride over a file, linked in stereo.

#include "dsp/master/LoudnessRangeStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::LoudnessRangeStage::Settings;
// Runs the loudness-range ride with its settings given by key and prints the measured loudness
// beside the ride it led to. The keys drop the unit suffixes of the fields, as ride_time for
// rideTimeS. The adapter starts from defaults(), and given keys then change single fields.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},      {"target_lra", &Settings::targetLra},
    {"amount", &Settings::amount},        {"max_cut", &Settings::maxCutDb},
    {"max_boost", &Settings::maxBoostDb}, {"max_ratio", &Settings::maxRatio},
    {"ride_time", &Settings::rideTimeS},  {"low_crossover", &Settings::lowCrossoverHz},
    {"low_share", &Settings::lowShare},
};

// Sets two fields by name and leaves the rest, such as targetLra, at the initialisers the record
// declares. Naming them keeps this correct if the fields are reordered.
Settings defaults() {
  Settings settings;
  settings.enabled = true;
  settings.amount = 1.0;
  return settings;
}

class LoudnessRangeAdapter final : public RecordStageAdapter<dsp::LoudnessRangeStage, Settings> {
 public:
  LoudnessRangeAdapter() : RecordStageAdapter(kKeys, StageStart::Settings, defaults()) {}
  // The target and current ride are printed separately, so a run that ends with the two apart can
  // be seen.
  void printReadouts() override {
    print("integrated_lufs", stage_.integratedLufs());
    print("loudness_range_lu", stage_.loudnessRangeLu());
    print("ride_ratio", stage_.rideRatio());
    print("target_ride_db", stage_.targetRideDb());
    print("current_ride_db", stage_.currentRideDb());
  }
};

const StageRegistrar registrar(
    {"loudness_range", "enabled target_lra amount max_cut max_boost max_ratio ride_time low_crossover low_share",
     [] { return std::unique_ptr<ProbeStage>(new LoudnessRangeAdapter); }});

}  // namespace
}  // namespace corvane::probe
