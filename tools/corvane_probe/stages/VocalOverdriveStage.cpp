// `corvane_probe stage vocal_overdrive`: the vocal overdrive over a file.

#include "dsp/vocal/VocalOverdriveStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class VocalOverdriveAdapter final : public ProbeStage {
 public:
  VocalOverdriveAdapter() {
    settings_.mode = 1;
    settings_.drive = 0.75;
  }
  void prepare(double sampleRate, int /*channels*/) override { rate_ = sampleRate; }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "drive") return parseSetting(value, settings_.drive);
    if (key == "mode") {
      double v = 0.0;
      if (!parseSetting(value, v) || !(v >= 0.0 && v <= 255.0)) return false;
      settings_.mode = static_cast<std::uint8_t>(v);
      return true;
    }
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
  }
  void printReadouts() override { print("smoothed_drive", stage_.smoothedDrive()); }

 private:
  dsp::VocalOverdriveStage stage_;
  dsp::VocalOverdriveSettings settings_;
  double rate_ = 48000.0;
};

const StageRegistrar registrar({"vocal_overdrive", "mode drive",
                                [] { return std::unique_ptr<ProbeStage>(new VocalOverdriveAdapter); }});

}  // namespace
}  // namespace corvane::probe
