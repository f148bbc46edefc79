// `corvane_probe stage loudness_matcher`: the loudness ride toward a reference over a file.

#include <cmath>
#include <vector>

#include "dsp/master/LoudnessMatcher.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::LoudnessMatcherSettings;
const SettingKey<Settings> kKeys[] = {{"window", &Settings::windowS},
                                      {"attack", &Settings::attackS},
                                      {"max_rate", &Settings::maxRateDbPerS},
                                      {"gate", &Settings::gateDb},
                                      {"offset", &Settings::offsetDb}};

// The file is the reference; the matcher's input is the same file trimmed by `trim` dB, so the
// output shows how the matcher brings it back (plus `offset`).
class LoudnessMatcherAdapter final : public RecordStageAdapter<dsp::LoudnessMatcher, Settings> {
 public:
  LoudnessMatcherAdapter() : RecordStageAdapter(kKeys, StageStart::SettingsThenReset) {}
  bool set(const std::string& key, const std::string& value) override {
    if (key == "trim") return parseSetting(value, trimDb_);
    return RecordStageAdapter::set(key, value);
  }
  void printReadouts() override {
    print("gain_db", stage_.gainDb());
    print("gate_open", stage_.gateOpen());
  }

 private:
  void runBlock(std::span<float> left, std::span<float> right) override {
    const auto trim = static_cast<float>(std::pow(10.0, trimDb_ / 20.0));
    referenceLeft_.assign(left.begin(), left.end());
    for (float& v : left) v *= trim;
    if (right.empty()) {
      stage_.process(referenceLeft_, left);
      return;
    }
    referenceRight_.assign(right.begin(), right.end());
    for (float& v : right) v *= trim;
    stage_.processLinked(referenceLeft_, referenceRight_, left, right);
  }

  double trimDb_ = 0.0;
  std::vector<float> referenceLeft_, referenceRight_;
};

const StageRegistrar registrar({"loudness_matcher", "trim window attack max_rate gate offset",
                                [] { return std::unique_ptr<ProbeStage>(new LoudnessMatcherAdapter); }});

}  // namespace
}  // namespace corvane::probe
