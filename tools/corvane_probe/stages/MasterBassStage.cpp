// `corvane_probe stage master_bass`: the master bass weight and ride over a file.

#include "dsp/master/MasterBassStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::MasterBassStageSettings;
// Runs the master bass stage with ten settings reachable by key and prints its ride, reference and
// hit readings. The short keys leave out the unit suffixes, as freq for freqHz and low_side_share
// for lowSideSharePct. The adapter adds no parsing or block handling, so a new setting needs a row
// here and a word in the registrar's text.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},  {"freq", &Settings::freqHz},
    {"weight", &Settings::weightDb},  {"tilt", &Settings::tiltDb},
    {"amount", &Settings::amount},    {"max_boost", &Settings::maxBoostDb},
    {"max_cut", &Settings::maxCutDb}, {"adaptive", &Settings::adaptive},
    {"target", &Settings::targetDb},  {"low_side_share", &Settings::lowSideSharePct},
};

class MasterBassAdapter final : public RecordStageAdapter<dsp::MasterBassStage, Settings> {
 public:
  MasterBassAdapter() : RecordStageAdapter(kKeys, StageStart::SettingsThenReset, {true}) {}
  // Reads the stage's state as it stands at the call, so ride_db is the latest ride and not the
  // largest one reached.
  void printReadouts() override {
    print("ride_db", double(stage_.rideDb()));
    print("reference_db", double(stage_.referenceDb()));
    print("last_hit_db", double(stage_.lastHitDb()));
    // The cast fixes the type passed to print(), whatever integer type the stage counts in.
    print("hit_count", static_cast<int>(stage_.hitCount()));
    print("side_reduction_db", stage_.sideReductionDb());
  }
};

const StageRegistrar registrar({"master_bass",
                                "enabled freq weight tilt amount max_boost max_cut adaptive target low_side_share",
                                [] { return std::unique_ptr<ProbeStage>(new MasterBassAdapter); }});

}  // namespace
}  // namespace corvane::probe
