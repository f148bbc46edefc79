#include <memory>
#include <sstream>
#include <string>

#include "dsp/master/WidthCorrectionStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

bool parseNine(const std::string& text, std::array<double, 9>& out) {
  std::stringstream stream(text);
  std::string item;
  std::size_t count = 0;
  std::array<double, 9> values{};
  while (std::getline(stream, item, ',')) {
    if (count >= 9 || !parseSetting(item, values[count])) return false;
    ++count;
  }
  if (count != 9) return false;
  out = values;
  return true;
}

// A mono file is one buffer given as both channels: the stage leaves it alone.
class WidthCorrectionProbeStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int) override {
    settings_.enabled = true;
    stage_->prepare(sampleRate);
  }
  bool set(const std::string& key, const std::string& value) override {
    auto& s = settings_;
    if (key == "enabled") return parseSetting(value, s.enabled);
    if (key == "target_share") return parseNine(value, s.targetSharePercent);
    if (key == "flux_target") return parseSetting(value, s.fluxTarget);
    if (key == "depth") return parseSetting(value, s.depth);
    if (key == "neighbour_weight") return parseSetting(value, s.neighbourWeight);
    if (key == "max_boost_db") return parseSetting(value, s.maxBoostDb);
    if (key == "max_cut_db") return parseSetting(value, s.maxCutDb);
    if (key == "min_balance") return parseSetting(value, s.minBalance);
    if (key == "protected_low_bands") {
      double v = 0.0;
      if (!parseSetting(value, v) || v != static_cast<int>(v)) return false;
      s.protectedLowBands = static_cast<int>(v);
      return true;
    }
    return false;
  }
  void start() override { stage_->setSettings(settings_); }
  void process(std::span<float> left, std::span<float> right) override {
    stage_->processLinked(left, right.empty() ? left : right);
  }
  void printReadouts() override {
    print("instability", stage_->instability());
    print("history_count", stage_->historyCount());
    print("balance", stage_->balance());
    for (std::size_t b = 0; b < dsp::kBandCount; ++b) {
      const std::string band(dsp::kBands[b].name);
      print("side_share_percent_" + band, stage_->lastSideSharePercent()[b]);
      print("correction_db_" + band, stage_->targetCorrectionDb()[b]);
    }
  }

 private:
  std::unique_ptr<dsp::WidthCorrectionStage> stage_ = std::make_unique<dsp::WidthCorrectionStage>();
  dsp::WidthCorrectionStageSettings settings_{};
};

const StageRegistrar registrar({"width_correction",
                                "enabled target_share=a,b,…(9) flux_target depth neighbour_weight max_boost_db "
                                "max_cut_db min_balance protected_low_bands",
                                [] { return std::unique_ptr<ProbeStage>(new WidthCorrectionProbeStage); }});

}  // namespace
}  // namespace corvane::probe
