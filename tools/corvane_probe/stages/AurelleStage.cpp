// `corvane_probe stage aurelle`: the vocal-character engine over a file.

#include <algorithm>
#include <cmath>

#include "dsp/vocal/AurelleEngine.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class AurelleStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int channels) override {
    rate_ = sampleRate;
    channels_ = static_cast<std::size_t>(channels);
  }

  bool set(const std::string& key, const std::string& value) override {
    double v = 0.0;
    if (!parseSetting(value, v)) return false;
    const auto f = static_cast<float>(v);
    if (key == "presence_cut")
      params_.presenceCut = f;
    else if (key == "smoothing")
      params_.smoothing = f;
    else if (key == "exciter")
      params_.exciter = f;
    else if (key == "exciter_drive")
      params_.exciterDrive = f;
    else if (key == "warmth")
      params_.warmth = f;
    else if (key == "air_glow")
      params_.airGlow = f;
    else if (key == "overall")
      params_.overall = f;
    else if (key == "output_db")
      params_.outputDb = f;
    else if (key == "mode" && v >= 0.0 && v <= 2.0 && v == std::floor(v))
      params_.mode = static_cast<std::int32_t>(v);
    else
      return false;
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
