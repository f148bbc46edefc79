// `corvane_probe stage de_esser`: the split-band de-esser over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/DeEsser.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::DeEsserSettings;
// Runs the de-esser with four settings reachable by key and tracks its deepest reduction.
// afterBlock() keeps a running maximum, which printReadouts() prints beside the latest reduction
// and the frequencies the stage reports.
const SettingKey<Settings> kKeys[] = {{"enabled", &Settings::enabled},
                                      {"amount", &Settings::amount},
                                      {"frequency_hz", &Settings::frequencyHz},
                                      {"max_reduction_db", &Settings::maxReductionDb}};

class DeEsserAdapter final : public RecordStageAdapter<dsp::DeEsser, Settings> {
 public:
  // The starting values are matched by position, so a field inserted at the front of
  // DeEsserSettings would shift what true and 0.5 set.
  DeEsserAdapter() : RecordStageAdapter(kKeys, StageStart::SettingsThenPrepare, {true, 0.5}) {}
  void printReadouts() override {
    print("last_reduction_db", double(stage_.lastReductionDb()));
    print("max_block_reduction_db", maxReduction_);
    print("crossover_hz", stage_.crossoverHz());
    print("design_frequency_hz", stage_.designFrequencyHz());
  }

 private:
  // The cast gives std::max two arguments of one type, which its template needs. Readings of 1, 4
  // and 2 dB leave 4, while last_reduction_db then prints 2.
  void afterBlock() override { maxReduction_ = std::max(maxReduction_, double(stage_.lastReductionDb())); }
  double maxReduction_ = 0.0;
};

const StageRegistrar registrar({"de_esser", "enabled amount frequency_hz max_reduction_db",
                                [] { return std::unique_ptr<ProbeStage>(new DeEsserAdapter); }});

}  // namespace
}  // namespace corvane::probe
