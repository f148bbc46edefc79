#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/master/WidthMatchStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

bool parseNineShares(const std::string& text, std::array<double, 9>& out) {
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

// A mono file runs as identical channels; its left output is written back.
class WidthMatchProbeStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int) override {
    settings_.enabled = true;
    stage_->prepare(sampleRate);
  }
  bool set(const std::string& key, const std::string& value) override {
    auto& s = settings_;
    if (key == "enabled") return parseSetting(value, s.enabled);
    if (key == "amount") return parseSetting(value, s.amount);
    if (key == "max_cut_db") return parseSetting(value, s.maxCutDb);
    if (key == "max_boost_db") return parseSetting(value, s.maxBoostDb);
    if (key == "min_correlation") return parseSetting(value, s.minCorrelation);
    if (key == "boost_only") return parseSetting(value, s.boostOnly);
    if (key == "use_targets") return parseSetting(value, s.useTargets);
    if (key == "target_share") return parseNineShares(value, s.targetShare);
    if (key == "profile") {
      double p = 0.0;
      if (!parseSetting(value, p) || p != static_cast<int>(p)) return false;
      s.profile = static_cast<int>(p);
      return true;
    }
    return false;
  }
  void start() override { stage_->setSettings(settings_); }
  void process(std::span<float> left, std::span<float> right) override {
    if (!right.empty()) {
      stage_->processLinked(left, right);
      return;
    }
    scratch_.assign(left.begin(), left.end());
    stage_->processLinked(left, scratch_);
  }
  void printReadouts() override {
    for (std::size_t b = 0; b < dsp::kBandCount; ++b)
      print("correction_db_" + std::string(dsp::kBands[b].name), stage_->targetCorrectionDb()[b]);
    print("guard_gain", stage_->guardGain());
    print("input_correlation", stage_->inputCorrelation());
    print("output_correlation", stage_->outputCorrelation());
  }

 private:
  std::unique_ptr<dsp::WidthMatchStage> stage_ = std::make_unique<dsp::WidthMatchStage>();
  dsp::WidthMatchStage::Settings settings_{};
  std::vector<float> scratch_;
};

const StageRegistrar registrar({"width_match",
                                "enabled amount max_cut_db max_boost_db min_correlation boost_only use_targets "
                                "target_share=a,b,…(9) profile",
                                [] { return std::unique_ptr<ProbeStage>(new WidthMatchProbeStage); }});

}  // namespace
}  // namespace corvane::probe
