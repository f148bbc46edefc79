// `corvane_probe stage aurelle`: the vocal-character engine over a file.

#include <algorithm>
#include <cmath>

#include "dsp/vocal/AurelleEngine.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Parameters = aurelle::Parameters;
const SettingKey<Parameters> kKeys[] = {
    {"presence_cut", &Parameters::presenceCut},
    {"smoothing", &Parameters::smoothing},
    {"exciter", &Parameters::exciter},
    {"exciter_drive", &Parameters::exciterDrive},
    {"warmth", &Parameters::warmth},
    {"air_glow", &Parameters::airGlow},
    {"overall", &Parameters::overall},
    {"output_db", &Parameters::outputDb},
};

class AurelleStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int channels) override {
    rate_ = sampleRate;
    channels_ = static_cast<std::size_t>(channels);
  }

  bool set(const std::string& key, const std::string& value) override {
    if (key != "mode") return setMember(kKeys, params_, key, value);
    double v = 0.0;
    if (!parseSetting(value, v) || !(v >= 0.0 && v <= 2.0 && v == std::floor(v))) return false;
    params_.mode = static_cast<std::int32_t>(v);
    return true;
  }
  void start() override {
    engine_.setParameters(params_);
    engine_.prepare(rate_, 512, channels_);
  }

  void process(std::span<float> left, std::span<float> right) override {
    float* pointers[] = {left.data(), right.empty() ? nullptr : right.data()};
    engine_.process(pointers, right.empty() ? 1 : 2, left.size());
    deepestCutDb_ = std::min(deepestCutDb_, engine_.presenceCutDb());
  }

  void printReadouts() override {
    print("presence_cut_db", engine_.presenceCutDb());
    print("deepest_presence_cut_db", deepestCutDb_);
  }

 private:
  aurelle::AurelleEngine engine_;
  aurelle::Parameters params_{};
  double rate_ = 48000.0;
  std::size_t channels_ = 1;
  double deepestCutDb_ = 0.0;
};

const StageRegistrar registrar({"aurelle",
                                "presence_cut smoothing exciter exciter_drive warmth air_glow overall (0..1), "
                                "output_db (-12..12), mode (0 Natural, 1 Master, 2 Divine)",
                                [] { return std::unique_ptr<ProbeStage>(new AurelleStage()); }});

}  // namespace
}  // namespace corvane::probe
