// `corvane_probe stage declick`: the click repair over a file; its 8-sample delay is removed.

#include "dsp/vocal/DeClickStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class DeClickAdapter final : public ProbeStage {
 public:
  DeClickAdapter() { settings_.enabled = true; }
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "sensitivity") return parseSetting(value, settings_.sensitivity);
    if (key == "max_run") {
      double v = 0.0;
      if (!parseSetting(value, v) || !(v >= 0.0) || v > 1e6) return false;
      settings_.maxRun = static_cast<std::uint64_t>(v);
      return true;
    }
    return false;
  }
  void start() override { stage_.setSettings(settings_); }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty()) {
      stage_.process(left);
    } else {
      stage_.processLinked(left, right);
    }
  }
  [[nodiscard]] int latencySamples() const override {
    return stage_.settings().enabled ? dsp::DeClickStage::kDelaySamples : 0;
  }
  void printReadouts() override {
    print("sensitivity", stage_.settings().sensitivity);
    print("max_run", static_cast<std::int64_t>(stage_.settings().maxRun));
    print("repaired_samples", static_cast<std::int64_t>(stage_.repairedSamples()));
  }

 private:
  dsp::DeClickStage stage_;
  dsp::DeClickStage::Settings settings_;
};

const StageRegistrar registrar({"declick", "enabled sensitivity max_run",
                                [] { return std::unique_ptr<ProbeStage>(new DeClickAdapter); }});

}  // namespace
}  // namespace corvane::probe
