// `corvane_probe stage studio_chain`: the studio vocal chain over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/StudioVocalChain.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class StudioChainAdapter final : public ProbeStage {
 public:
  StudioChainAdapter() { settings_.enabled = true; }
  void prepare(double sampleRate, int /*channels*/) override { rate_ = sampleRate; }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "character") return parseSetting(value, settings_.character);
    if (key == "preamp_drive") return parseSetting(value, settings_.preampDrive);
    if (key == "opto_amount") return parseSetting(value, settings_.optoAmount);
    return false;
  }
  void start() override {
    stage_.setSettings(settings_);
    stage_.prepare(rate_);
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty()) {
      stage_.process(left);
    } else {
      stage_.processLinked(left, right);
    }
    maxReduction_ = std::max(maxReduction_, double(stage_.gainReductionDb()));
  }
  void printReadouts() override {
    print("gain_reduction_db", double(stage_.gainReductionDb()));
    print("max_block_gain_reduction_db", maxReduction_);
  }

 private:
  dsp::StudioVocalChain stage_;
  dsp::StudioVocalChainSettings settings_;
  double rate_ = 48000.0;
  double maxReduction_ = 0.0;
};

const StageRegistrar registrar({"studio_chain", "enabled character preamp_drive opto_amount",
                                [] { return std::unique_ptr<ProbeStage>(new StudioChainAdapter); }});

}  // namespace
}  // namespace corvane::probe
