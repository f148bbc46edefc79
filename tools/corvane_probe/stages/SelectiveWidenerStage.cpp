// `corvane_probe stage selective_widener`: the per-band side injection over a file; a mono file
// runs as identical channels and its left output is written back.

#include <string>

#include "dsp/master/SelectiveWidener.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::SelectiveWidener::Settings;
// Runs the per-band widener with its settings given by key, then prints the injection gain it aims
// at for each band and the mid gain. The target_share entry takes a list of nine values, unlike
// switches such as enabled.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},           {"amount", &Settings::amount},
    {"max_share", &Settings::maxShare},        {"skip_ratio", &Settings::skipRatio},
    {"compensation", &Settings::compensation}, {"max_compensation_db", &Settings::maxCompensationDb},
    {"use_targets", &Settings::useTargets},    {"target_share", &Settings::targetShare},
};

class SelectiveWidenerAdapter final : public RecordStageAdapter<dsp::SelectiveWidener, Settings> {
 public:
  // Asks for the copied-channel treatment of mono input, because the stage works on a left and
  // right pair.
  SelectiveWidenerAdapter()
      : RecordStageAdapter(kKeys, StageStart::Settings, switchedOn<Settings>(), MonoInput::CopiedChannel) {}
  void printReadouts() override {
    // The band table supplies the label and the same index picks the gain, so both have to keep
    // one band order. The name is made a std::string so that it can be joined to the prefix.
    for (std::size_t b = 0; b < dsp::kBandCount; ++b)
      print("injection_gain_" + std::string(dsp::kBands[b].name), stage_.targetInjectionGains()[b]);
    print("mid_gain", stage_.targetMidGain());
  }
};

const StageRegistrar registrar({"selective_widener",
                                "enabled amount max_share skip_ratio compensation max_compensation_db use_targets "
                                "target_share=a,b,…(9)",
                                [] { return std::unique_ptr<ProbeStage>(new SelectiveWidenerAdapter); }});

}  // namespace
}  // namespace corvane::probe
