#include <iostream>

#include "dsp/master/OutputProtector.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class OutputProtectorAdapter final : public ProbeStage {
 public:
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "ceiling") return parseSetting(value, settings_.ceilingDbtp);
    if (key == "release") return parseSetting(value, settings_.releaseMs);
    if (key == "latency_only") return parseSetting(value, latencyOnly_);
    return false;
  }
  void start() override {
    stage_.setSettings(settings_);
    stage_.reset();
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      latencyOnly_ ? stage_.processLatencyOnly(left) : stage_.process(left);
    else
      latencyOnly_ ? stage_.processLinkedLatencyOnly(left, right) : stage_.processLinked(left, right);
  }
  void printReadouts() override {
    print("lookahead_samples", stage_.lookaheadSamples());
    print("hold_samples", stage_.holdSamples());
    print("current_reduction_db", double(stage_.currentReductionDb()));
    print("max_reduction_db", double(stage_.maxReductionDb()));
    print("mean_reduction_db", double(stage_.meanReductionDb()));
    print("samples_over_1db", static_cast<std::size_t>(stage_.samplesOver1Db()));
    print("samples_over_2db", static_cast<std::size_t>(stage_.samplesOver2Db()));
    print("samples_over_3db", static_cast<std::size_t>(stage_.samplesOver3Db()));
    print("clamped_samples", static_cast<std::size_t>(stage_.clampedSamples()));
  }
  [[nodiscard]] int latencySamples() const override { return stage_.lookaheadSamples(); }

 private:
  dsp::OutputProtector stage_;
  dsp::OutputProtectorSettings settings_;
  bool latencyOnly_ = false;
};

const StageRegistrar registrar({"output_protector", "enabled ceiling release latency_only",
                                [] { return std::unique_ptr<ProbeStage>(new OutputProtectorAdapter); }});

}  // namespace
}  // namespace corvane::probe
