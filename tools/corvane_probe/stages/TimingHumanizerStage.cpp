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

class TimingHumanizerStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate, 65536); }

  bool set(const std::string& key, const std::string& value) override {
    return setMember(kKeys, settings_, key, value);
  }
  void start() override { stage_.setSettings(settings_); }

  void process(std::span<float> left, std::span<float> right) override {
    stage_.process(left, right);
    largestMs_ = std::max(largestMs_, static_cast<double>(stage_.currentDelayMs()));
  }

  void printReadouts() override {
    print("delay_ms", static_cast<double>(stage_.currentDelayMs()));
    print("largest_delay_ms", largestMs_);
  }

 private:
  dsp::TimingHumanizer stage_;
  // The processor's amount for a vocal with a trusted tempo.
  dsp::TimingHumanizerSettings settings_{0.5, 120.0, 1.0};
  double largestMs_ = 0.0;
};

const StageRegistrar registrar({"humanizer", "amount (0..1), tempo_bpm (40..260 acts), confidence (0..1)",
                                [] { return std::unique_ptr<ProbeStage>(new TimingHumanizerStage()); }});

}  // namespace
}  // namespace corvane::probe
