#include <memory>
#include <sstream>
#include <string>

#include "dsp/master/ReferenceMatchStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

bool parseNineGains(const std::string& text, std::array<double, 9>& out) {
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

// `frozen=g0,…,g8` runs the file the way an export renders: with that correction frozen in.
class SpectralMatchStage final : public ProbeStage {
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
    if (key == "no_sub_cut") return parseSetting(value, s.noSubCut);
    if (key == "profile") {
      double p = 0.0;
      if (!parseSetting(value, p) || p != static_cast<int>(p)) return false;
      s.profile = static_cast<std::int32_t>(p);
      return true;
    }
    if (key == "frozen") return freeze_ = parseNineGains(value, frozen_);
    return false;
  }
  void start() override {
    stage_->setSettings(settings_);
    if (freeze_) stage_->restoreFrozenCorrectionForRender(frozen_);
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      stage_->process(left);
    else
      stage_->processLinked(left, right);
  }
  void printReadouts() override {
    const auto levels = stage_->bandLevelsDb();
    const auto gains = stage_->targetCorrectionDb();
    const auto clamped = stage_->clampedBands();
    for (std::size_t b = 0; b < dsp::kBandCount; ++b) {
      const std::string name(dsp::kBands[b].name);
      print("level_db_" + name, levels[b]);
      print("correction_db_" + name, gains[b]);
      print("clamped_" + name, clamped[b]);
    }
    print("has_measurement", stage_->hasMeasurement());
    print("frozen", stage_->isFrozen());
  }

 private:
  std::unique_ptr<dsp::ReferenceMatchStage> stage_ = std::make_unique<dsp::ReferenceMatchStage>();
  dsp::ReferenceMatchStage::Settings settings_{};
  std::array<double, 9> frozen_{};
  bool freeze_ = false;
};

const StageRegistrar registrar({"spectral_match",
                                "enabled amount max_cut_db max_boost_db no_sub_cut profile frozen=g0,…,g8",
                                [] { return std::unique_ptr<ProbeStage>(new SpectralMatchStage); }});

}  // namespace
}  // namespace corvane::probe
