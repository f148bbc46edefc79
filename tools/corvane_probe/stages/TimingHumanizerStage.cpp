// `corvane_probe stage humanizer`: the timing humaniser over a file at a given tempo.

#include <algorithm>

#include "dsp/vocal/TimingHumanizer.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::TimingHumanizerSettings;
const SettingKey<Settings> kKeys[] = {
    {"amount", &Settings::amount}, {"tempo_bpm", &Settings::tempoBpm}, {"confidence", &Settings::confidence}};

class TimingHumanizerAdapter final : public RecordStageAdapter<dsp::TimingHumanizer, Settings> {
 public:
  // The processor's amount for a vocal with a trusted tempo.
  TimingHumanizerAdapter() : RecordStageAdapter(kKeys, StageStart::Settings, {0.5, 120.0, 1.0}) {}
  void printReadouts() override {
    print("delay_ms", static_cast<double>(stage_.currentDelayMs()));
    print("largest_delay_ms", largestMs_);
  }

 private:
  void prepareStage() override { stage_.prepare(rate_, 65536); }
  // The humaniser takes both channels in one call, `right` empty for a mono file.
  void runBlock(std::span<float> left, std::span<float> right) override { stage_.process(left, right); }
  void afterBlock() override { largestMs_ = std::max(largestMs_, static_cast<double>(stage_.currentDelayMs())); }

  double largestMs_ = 0.0;
};

const StageRegistrar registrar({"humanizer", "amount (0..1), tempo_bpm (40..260 acts), confidence (0..1)",
                                [] { return std::unique_ptr<ProbeStage>(new TimingHumanizerAdapter()); }});

}  // namespace
}  // namespace corvane::probe
