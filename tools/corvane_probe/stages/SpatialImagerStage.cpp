#include <memory>
#include <string>
#include <vector>

#include "dsp/master/SpatialImager.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

// A mono file runs as identical channels; its left output is written back.
class SpatialImagerStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int) override {
    settings_.enable = true;
    rate_ = sampleRate;
  }
  bool set(const std::string& key, const std::string& value) override {
    auto& s = settings_;
    if (key == "enable") return parseSetting(value, s.enable);
    if (key == "width_pct") return parseSetting(value, s.widthPct);
    if (key == "depth_pct") return parseSetting(value, s.depthPct);
    if (key == "auto_pct") return parseSetting(value, s.autoPct);
    if (key == "detect") return parseSetting(value, s.detect);
    if (key == "pan_depth_db") return parseSetting(value, s.panDepthDb);
    return false;
  }
  void start() override {
    imager_->setSettings(settings_);
    imager_->prepare(rate_, 512);
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (!right.empty()) {
      imager_->processLinked(left, right);
      return;
    }
    scratch_.assign(left.begin(), left.end());
    imager_->processLinked(left, scratch_);
  }
  void printReadouts() override {
    print("width_meter_pct", double(imager_->widthMeterPct()));
    print("depth_meter_pct", double(imager_->depthMeterPct()));
  }

 private:
  std::unique_ptr<dsp::SpatialImager> imager_ = std::make_unique<dsp::SpatialImager>();
  dsp::SpatialImagerSettings settings_{};
  double rate_ = 48000.0;
  std::vector<float> scratch_;
};

const StageRegistrar registrar({"spatial_imager", "enable width_pct depth_pct auto_pct detect pan_depth_db",
                                [] { return std::unique_ptr<ProbeStage>(new SpatialImagerStage); }});

}  // namespace
}  // namespace corvane::probe
