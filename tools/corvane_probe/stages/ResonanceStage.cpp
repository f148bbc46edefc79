// `corvane_probe stage resonance`: the resonance suppressor over a file, linked in stereo.

#include <algorithm>

#include "dsp/vocal/ResonanceSuppressor.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class ResonanceStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int /*channels*/) override { stage_.prepare(sampleRate); }

  bool set(const std::string& key, const std::string& value) override {
    if (key == "enabled") return parseSetting(value, settings_.enabled);
    double v = 0.0;
    if (!parseSetting(value, v)) return false;
    if (key == "depth")
      settings_.depth = v;
    else if (key == "threshold_db")
      settings_.thresholdDb = v;
    else if (key == "max_db")
      settings_.maxDb = v;
    else if (key == "attack_ms")
      settings_.attackMs = v;
    else if (key == "release_ms")
      settings_.releaseMs = v;
    else
      return false;
    return true;
  }

  void start() override { stage_.setSettings(settings_); }

  void process(std::span<float> left, std::span<float> right) override {
    if (right.empty())
      stage_.process(left);
    else
      stage_.processLinked(left, right);
    for (std::size_t k = 0; k < stage_.bandCount(); ++k) lowestGain_ = std::min(lowestGain_, stage_.bandGain(k));
  }

  void printReadouts() override {
    print("bands", stage_.bandCount());
    print("lowest_band_gain_db", dsp::gainToDb(lowestGain_));
  }

 private:
  dsp::ResonanceSuppressor stage_;
  // The processor's fixed shape at full depth.
  dsp::ResonanceSuppressor::Settings settings_{true, 1.0, 6.0, 9.0, 15.0, 60.0};
  double lowestGain_ = 1.0;
};

const StageRegistrar registrar({"resonance",
                                "enabled (on/off), depth (0..1), threshold_db (0..24), max_db (0..18), "
                                "attack_ms (5..120), release_ms (10..400)",
                                [] { return std::unique_ptr<ProbeStage>(new ResonanceStage()); }});

}  // namespace
}  // namespace corvane::probe
