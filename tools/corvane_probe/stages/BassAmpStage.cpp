#include <memory>
#include <string>

#include "dsp/master/BassAmpStage.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

// A mono file runs through the single-channel path.
class BassAmpProbeStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int) override { stage_.prepare(sampleRate); }
  bool set(const std::string& key, const std::string& value) override {
    auto& s = settings_;
    if (key == "enabled") return parseSetting(value, s.enabled);
    if (key == "crossover_hz") return parseSetting(value, s.crossoverHz);
    if (key == "split_hz") return parseSetting(value, s.splitHz);
    if (key == "drive") return parseSetting(value, s.drive);
    if (key == "low_shelf") return parseSetting(value, s.lowShelf);
    if (key == "low_mid_tone") return parseSetting(value, s.lowMidTone);
    if (key == "presence_tone") return parseSetting(value, s.presenceTone);
    if (key == "duck") return parseSetting(value, s.duck);
    if (key == "warmth") return parseSetting(value, s.warmth);
    if (key == "dry_low_keep") return parseSetting(value, s.dryLowKeep);
    if (key == "asymmetric_mix") return parseSetting(value, s.asymmetricMix);
    if (key == "symmetric_mix") return parseSetting(value, s.symmetricMix);
    if (key == "symmetry") return parseSetting(value, s.symmetry);
    return false;
  }
  void start() override { stage_.setSettings(settings_); }
  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      stage_.process(left);
    else
      stage_.processLinked(left, right);
  }

 private:
  dsp::BassAmpStage stage_;
  dsp::BassAmpStageSettings settings_{};
};

const StageRegistrar registrar({"bass_amp",
                                "enabled crossover_hz split_hz drive low_shelf low_mid_tone presence_tone duck "
                                "warmth dry_low_keep asymmetric_mix symmetric_mix symmetry",
                                [] { return std::unique_ptr<ProbeStage>(new BassAmpProbeStage); }});

}  // namespace
}  // namespace corvane::probe
