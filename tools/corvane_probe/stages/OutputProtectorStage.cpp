// `corvane_probe stage output_protector`: the true-peak output protector over a file; its
// look-ahead is removed.

#include "dsp/StageRunner.h"
#include "dsp/master/OutputProtector.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::OutputProtectorSettings;
// Runs the output protector over audio, either in full or through its latency-only path, and
// prints its reduction statistics. The three keys here fill the settings record, while
// latency_only stays in the adapter, where runBlock() reads it to choose the path.
// latencySamples() reports the look-ahead for both.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled}, {"ceiling", &Settings::ceilingDbtp}, {"release", &Settings::releaseMs}};

class OutputProtectorAdapter final : public RecordStageAdapter<dsp::OutputProtector, Settings> {
 public:
  OutputProtectorAdapter() : RecordStageAdapter(kKeys, StageStart::SettingsThenReset) {}
  // latency_only is caught before the table because it selects which stage method is called and is
  // not a field of the settings.
  bool set(const std::string& key, const std::string& value) override {
    if (key == "latency_only") return parseSetting(value, latencyOnly_);
    return RecordStageAdapter::set(key, value);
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
  // Depends on neither the enabled switch nor latencyOnly_: the stage's own look-ahead count is
  // passed on in either case.
  [[nodiscard]] int latencySamples() const override { return stage_.lookaheadSamples(); }

 private:
  // The latency-only branch names both a mono and a linked method, since the helper needs one for
  // each channel layout. The other branch leaves the choice of methods to the helper. A change to
  // one path has to keep the same block layout in the other.
  void runBlock(std::span<float> left, std::span<float> right) override {
    using Stage = dsp::OutputProtector;
    if (latencyOnly_)
      dsp::processMonoOrLinked(stage_, &Stage::processLatencyOnly, &Stage::processLinkedLatencyOnly, left, right);
    else
      dsp::processMonoOrLinked(stage_, left, right);
  }

  bool latencyOnly_ = false;
};

const StageRegistrar registrar({"output_protector", "enabled ceiling release latency_only",
                                [] { return std::unique_ptr<ProbeStage>(new OutputProtectorAdapter); }});

}  // namespace
}  // namespace corvane::probe
