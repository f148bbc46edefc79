// `corvane_probe stage aurelle`: the vocal-character engine over a file.

#include <algorithm>

#include "dsp/vocal/AurelleEngine.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Parameters = aurelle::Parameters;
// Ties each key to a field; a field without an entry here has no key for --set to name.
const SettingKey<Parameters> kKeys[] = {
    {"presence_cut", &Parameters::presenceCut},
    {"smoothing", &Parameters::smoothing},
    {"exciter", &Parameters::exciter},
    {"exciter_drive", &Parameters::exciterDrive},
    {"warmth", &Parameters::warmth},
    {"air_glow", &Parameters::airGlow},
    {"overall", &Parameters::overall},
    {"output_db", &Parameters::outputDb},
    {"mode", &Parameters::mode},
};

class AurelleStage final : public RecordStageAdapter<aurelle::AurelleEngine, Parameters> {
 public:
  AurelleStage() : RecordStageAdapter(kKeys, StageStart::SettingsThenPrepare) {}

  // The base class writes the field first, so a mode outside 0 to 2 is undone afterwards: with
  // mode=3 the old mode returns and the caller gets false, which makes runStage exit with 2.
  bool set(const std::string& key, const std::string& value) override {
    const int previousMode = settings_.mode;
    if (!RecordStageAdapter::set(key, value)) return false;
    if (settings_.mode >= 0 && settings_.mode <= 2) return true;
    settings_.mode = previousMode;  // Natural, Master and Divine are the only modes
    return false;
  }
  void printReadouts() override {
    print("presence_cut_db", stage_.presenceCutDb());
    print("deepest_presence_cut_db", deepestCutDb_);
  }

 private:
  void prepareStage() override { stage_.prepare(rate_, 512, static_cast<std::size_t>(channels_)); }
  void applySettings() override { stage_.setParameters(settings_); }
  // Turns the spans into the engine's pointer array. Mono has an empty right span, so the second
  // pointer is null and the channel count is 1 to match.
  void runBlock(std::span<float> left, std::span<float> right) override {
    float* pointers[] = {left.data(), right.empty() ? nullptr : right.data()};
    stage_.process(pointers, right.empty() ? 1 : 2, left.size());
  }
  // Keeps the lowest reading, as a deeper cut is more negative: readings of -1.5, -3.2 and -0.8
  // leave -3.2 here while presence_cut_db ends at -0.8.
  void afterBlock() override { deepestCutDb_ = std::min(deepestCutDb_, stage_.presenceCutDb()); }

  // Starts at no cut, so it stays 0 if the reading never goes below that.
  double deepestCutDb_ = 0.0;
};

const StageRegistrar registrar({"aurelle",
                                "presence_cut smoothing exciter exciter_drive warmth air_glow overall (0..1), "
                                "output_db (-12..12), mode (0 Natural, 1 Master, 2 Divine)",
                                [] { return std::unique_ptr<ProbeStage>(new AurelleStage()); }});

}  // namespace
}  // namespace corvane::probe
