#include "dsp/master/SoftClipStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class SoftClipAdapter final : public ProbeStage {
 public:
  SoftClipAdapter() { settings_.enabled = true; }
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "ceiling") return parseSetting(value, settings_.ceilingDb);
    if (key == "amount") return parseSetting(value, settings_.amount);
    return false;
  }
  void start() override {
    stage_.setSettings(settings_);
    stage_.reset();
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      stage_.process(left);
    else
      stage_.processLinked(left, right);
  }
  void printReadouts() override { print("clip_reduction_db", double(stage_.clipReductionDb())); }

 private:
  dsp::SoftClipStage stage_;
  dsp::SoftClipStageSettings settings_;
};

const StageRegistrar registrar({"soft_clip", "enabled ceiling amount",
                                [] { return std::unique_ptr<ProbeStage>(new SoftClipAdapter); }});

}  // namespace
}  // namespace corvane::probe
