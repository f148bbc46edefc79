// `corvane_probe stage width_correction`: the reference chain's per-band side correction over a
// file; a mono file runs as two identical channels, which the stage leaves alone.

#include <string>

#include "dsp/master/WidthCorrectionStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::WidthCorrectionStageSettings;
// The key `target_share` fills a field held in percent, the unit in which the readouts print the
// side share. It takes a list, one value per band, where the help text shows `a,b,…(9)`.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},
    {"target_share", &Settings::targetSharePercent},
    {"flux_target", &Settings::fluxTarget},
    {"depth", &Settings::depth},
    {"neighbour_weight", &Settings::neighbourWeight},
    {"max_boost_db", &Settings::maxBoostDb},
    {"max_cut_db", &Settings::maxCutDb},
    {"min_balance", &Settings::minBalance},
    {"protected_low_bands", &Settings::protectedLowBands},
};

class WidthCorrectionAdapter final : public RecordStageAdapter<dsp::WidthCorrectionStage, Settings> {
 public:
  // Both channels run even for a mono file, so the stage gets the pair its side correction needs.
  WidthCorrectionAdapter()
      : RecordStageAdapter(kKeys, StageStart::Settings, switchedOn<Settings>(), MonoInput::BothChannels) {}
  void printReadouts() override {
    print("instability", stage_.instability());
    print("history_count", stage_.historyCount());
    print("balance", stage_.balance());
    // Prints two lines per band, share then correction, so nine bands give eighteen lines after
    // the three single values. Both arrays are read with the index of `kBands` and must share its
    // order and length.
    for (std::size_t b = 0; b < dsp::kBandCount; ++b) {
      // Made a std::string first, so that the literals below can be joined to it with `+`.
      const std::string band(dsp::kBands[b].name);
      print("side_share_percent_" + band, stage_.lastSideSharePercent()[b]);
      print("correction_db_" + band, stage_.targetCorrectionDb()[b]);
    }
  }
};

const StageRegistrar registrar({"width_correction",
                                "enabled target_share=a,b,…(9) flux_target depth neighbour_weight max_boost_db "
                                "max_cut_db min_balance protected_low_bands",
                                [] { return std::unique_ptr<ProbeStage>(new WidthCorrectionAdapter); }});

}  // namespace
}  // namespace corvane::probe
