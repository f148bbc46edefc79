// `corvane_probe stage width_match`: the per-band side match over a file; a mono file runs as
// identical channels and its left output is written back.

#include <string>

#include "dsp/master/WidthMatchStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::WidthMatchStage::Settings;
// Limits, switches and per-band targets share one table, since each entry carries its own member
// pointer. The nine names appear again in the help text and must be kept in step.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},
    {"amount", &Settings::amount},
    {"max_cut_db", &Settings::maxCutDb},
    {"max_boost_db", &Settings::maxBoostDb},
    {"min_correlation", &Settings::minCorrelation},
    {"boost_only", &Settings::boostOnly},
    {"use_targets", &Settings::useTargets},
    {"target_share", &Settings::targetShare},
    {"profile", &Settings::profile},
};

class WidthMatchAdapter final : public RecordStageAdapter<dsp::WidthMatchStage, Settings> {
 public:
  // Uses `CopiedChannel` where the width correction adapter uses `BothChannels`: here the mono
  // result comes from the left output alone.
  WidthMatchAdapter()
      : RecordStageAdapter(kKeys, StageStart::Settings, switchedOn<Settings>(), MonoInput::CopiedChannel) {}
  void printReadouts() override {
    // The band's name becomes part of the printed key, so renaming a band in `kBands` changes the
    // output that scripts may read.
    for (std::size_t b = 0; b < dsp::kBandCount; ++b)
      print("correction_db_" + std::string(dsp::kBands[b].name), stage_.targetCorrectionDb()[b]);
    print("guard_gain", stage_.guardGain());
    // Input and output correlation are printed as a pair, so the stage's effect on the stereo
    // image can be read from their difference.
    print("input_correlation", stage_.inputCorrelation());
    print("output_correlation", stage_.outputCorrelation());
  }
};

const StageRegistrar registrar({"width_match",
                                "enabled amount max_cut_db max_boost_db min_correlation boost_only use_targets "
                                "target_share=a,b,…(9) profile",
                                [] { return std::unique_ptr<ProbeStage>(new WidthMatchAdapter); }});

}  // namespace
}  // namespace corvane::probe
