// `corvane_probe stage studio_chain`: the studio vocal chain over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/StudioVocalChain.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::StudioVocalChainSettings;
// Ties each text key to a settings field by member pointer. The help text in the registrar repeats
// these four names by hand, so a new key belongs in both places.
const SettingKey<Settings> kKeys[] = {{"enabled", &Settings::enabled},
                                      {"character", &Settings::character},
                                      {"preamp_drive", &Settings::preampDrive},
                                      {"opto_amount", &Settings::optoAmount}};

class StudioChainAdapter final : public RecordStageAdapter<dsp::StudioVocalChain, Settings> {
 public:
  StudioChainAdapter() : RecordStageAdapter(kKeys, StageStart::SettingsThenPrepare, {true}) {}
  void printReadouts() override {
    // This is the reading at print time, after the last block played, so a quiet ending can bring
    // it down while the maximum on the next line stays.
    print("gain_reduction_db", double(stage_.gainReductionDb()));
    print("max_block_gain_reduction_db", maxReduction_);
  }

 private:
  // Keeps the largest of the readings, starting from 0: 2, 5 and 3 dB leave 5, and a negative
  // reading would leave the 0 standing.
  void afterBlock() override { maxReduction_ = std::max(maxReduction_, double(stage_.gainReductionDb())); }
  double maxReduction_ = 0.0;
};

const StageRegistrar registrar({"studio_chain", "enabled character preamp_drive opto_amount",
                                [] { return std::unique_ptr<ProbeStage>(new StudioChainAdapter); }});

}  // namespace
}  // namespace corvane::probe
