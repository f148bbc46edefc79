#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/master/SelectiveWidener.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

/** Parses "a,b,…" with exactly nine numbers. */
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

// A mono file runs as identical channels; its left output is written back.
class SelectiveWidenerStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int) override {
    settings_.enabled = true;
    widener_->prepare(sampleRate);
  }
  bool set(const std::string& key, const std::string& value) override {
    auto& s = settings_;
    if (key == "enabled") return parseSetting(value, s.enabled);
    if (key == "amount") return parseSetting(value, s.amount);
    if (key == "max_share") return parseSetting(value, s.maxShare);
    if (key == "skip_ratio") return parseSetting(value, s.skipRatio);
    if (key == "compensation") return parseSetting(value, s.compensation);
    if (key == "max_compensation_db") return parseSetting(value, s.maxCompensationDb);
    if (key == "use_targets") return parseSetting(value, s.useTargets);
    if (key == "target_share") return parseNine(value, s.targetShare);
    return false;
  }
  void start() override { widener_->setSettings(settings_); }
  void process(std::span<float> left, std::span<float> right) override {
    if (!right.empty()) {
      widener_->processLinked(left, right);
      return;
    }
    scratch_.assign(left.begin(), left.end());
    widener_->processLinked(left, scratch_);
  }
  void printReadouts() override {
    for (std::size_t b = 0; b < dsp::kBandCount; ++b)
      print("injection_gain_" + std::string(dsp::kBands[b].name), widener_->targetInjectionGains()[b]);
    print("mid_gain", widener_->targetMidGain());
  }

 private:
  std::unique_ptr<dsp::SelectiveWidener> widener_ = std::make_unique<dsp::SelectiveWidener>();
  dsp::SelectiveWidener::Settings settings_{};
  std::vector<float> scratch_;
};

const StageRegistrar registrar({"selective_widener",
                                "enabled amount max_share skip_ratio compensation max_compensation_db use_targets "
                                "target_share=a,b,…(9)",
                                [] { return std::unique_ptr<ProbeStage>(new SelectiveWidenerStage); }});

}  // namespace
}  // namespace corvane::probe
