// `corvane_probe stage harmony`: the key-aware harmonic stage over a file in a given key.

#include <cmath>

#include "dsp/vocal/KeyScaleSpectralStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class HarmonyStage final : public ProbeStage {
 public:
  HarmonyStage() {
    // The processor's settings at full amount.
    settings_ = {true, 1.0, 1.5, 0.75, true, 0.35, 1.0, 4.0, 120.0, 2000.0, 1200.0};
  }

  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }

  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    if (key == "lift") return parseSetting(value, settings_.liftEnabled);
    if (key == "mode") {
      if (value == "major" || value == "1")
        mode_ = analysis::MusicMode::Major;
      else if (value == "minor" || value == "2")
        mode_ = analysis::MusicMode::Minor;
      else if (value == "none" || value == "0")
        mode_ = analysis::MusicMode::None;
      else
        return false;
      return true;
    }
    double v = 0.0;
    if (!parseSetting(value, v)) return false;
    if (key == "root") {
      if (v != std::floor(v) || v < -1.0 || v > 11.0) return false;
      root_ = static_cast<int>(v);
    } else if (key == "confidence")
      confidence_ = v;
    else if (key == "amount")
      settings_.amount = v;
    else if (key == "max_cut_db")
      settings_.maxCutDb = v;
    else if (key == "lift_db")
      settings_.liftDb = v;
    else if (key == "min_key_confidence")
      settings_.minKeyConfidence = v;
    else if (key == "duck")
      settings_.duck = v;
    else if (key == "ratio_offset_db")
      settings_.ratioOffsetDb = v;
    else if (key == "min_hz")
      settings_.minHz = v;
    else if (key == "max_hz")
      settings_.maxHz = v;
    else if (key == "lift_max_hz")
      settings_.liftMaxHz = v;
    else
      return false;
    return true;
  }

  void start() override {
    stage_.setSettings(settings_);
    stage_.setDetectedKey(root_, mode_, confidence_);
  }

  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      stage_.process(left);
    else
      stage_.processLinked(left, right);
  }

  void printReadouts() override {
    print("active", stage_.active());
    print("probes", stage_.probeCount());
    print("cut_probes", stage_.cutProbeCount());
    print("lift_probes", stage_.liftProbeCount());
  }

 private:
  dsp::KeyScaleSpectralStage stage_;
  dsp::KeyScaleSpectralSettings settings_;
  int root_ = 0;
  analysis::MusicMode mode_ = analysis::MusicMode::Major;
  double confidence_ = 1.0;
};

const StageRegistrar registrar({"harmony",
                                "root (0..11, -1 none), mode (major/minor/none), confidence, enabled, amount, "
                                "max_cut_db, lift_db, lift (on/off), min_key_confidence, duck, ratio_offset_db, "
                                "min_hz, max_hz, lift_max_hz",
                                [] { return std::unique_ptr<ProbeStage>(new HarmonyStage()); }});

}  // namespace
}  // namespace corvane::probe
