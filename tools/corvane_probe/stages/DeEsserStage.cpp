// `corvane_probe stage de_esser`: the split-band de-esser over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/DeEsser.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class DeEsserAdapter final : public ProbeStage {
 public:
  DeEsserAdapter() {
    settings_.enabled = true;
    settings_.amount = 0.5;
  }
  void prepare(double sampleRate, int /*channels*/) override { rate_ = sampleRate; }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "amount") return parseSetting(value, settings_.amount);
    if (key == "frequency_hz") return parseSetting(value, settings_.frequencyHz);
    if (key == "max_reduction_db") return parseSetting(value, settings_.maxReductionDb);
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
    maxReduction_ = std::max(maxReduction_, double(stage_.lastReductionDb()));
  }
  void printReadouts() override {
    print("last_reduction_db", double(stage_.lastReductionDb()));
    print("max_block_reduction_db", maxReduction_);
    print("crossover_hz", stage_.crossoverHz());
    print("design_frequency_hz", stage_.designFrequencyHz());
  }

 private:
  dsp::DeEsser stage_;
  dsp::DeEsserSettings settings_;
  double rate_ = 48000.0;
  double maxReduction_ = 0.0;
};

const StageRegistrar registrar({"de_esser", "enabled amount frequency_hz max_reduction_db",
                                [] { return std::unique_ptr<ProbeStage>(new DeEsserAdapter); }});

}  // namespace
}  // namespace corvane::probe
