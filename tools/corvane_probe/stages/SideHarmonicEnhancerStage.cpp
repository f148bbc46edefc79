// `corvane_probe stage side_harmonic_enhancer`: the side-channel harmonics over a file; a mono file
// runs as identical channels and its left output is written back.

#include <vector>

#include "dsp/master/SideHarmonicEnhancer.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Mode = dsp::SideHarmonicEnhancer::Mode;

// Runs the side-channel harmonics in one of three modes, with High as the default. The stage takes
// a bare mode, so this one-field record stands in as the settings type the adapter template asks
// for. set() stores the mode, applySettings() passes it on, and runBlock() supplies a second
// channel for mono input.
struct ModeSetting {
  Mode mode = Mode::High;
};

class SideHarmonicEnhancerAdapter final : public RecordStageAdapter<dsp::SideHarmonicEnhancer, ModeSetting> {
 public:
  SideHarmonicEnhancerAdapter() : RecordStageAdapter({}, StageStart::Settings) {}
  bool set(const std::string& key, const std::string& value) override {
    if (key != "mode") return false;
    // The comma operator stores the mode and then returns true, so success does not depend on the
    // numeric value of the mode.
    if (value == "off" || value == "0") return settings_.mode = Mode::Off, true;
    if (value == "low" || value == "1") return settings_.mode = Mode::Low, true;
    if (value == "high" || value == "2") return settings_.mode = Mode::High, true;
    return false;
  }
  void printReadouts() override { print("mode", static_cast<int>(stage_.mode())); }

 private:
  void applySettings() override { stage_.setMode(settings_.mode); }
  void runBlock(std::span<float> left, std::span<float> right) override {
    if (!right.empty()) {
      stage_.process(left, right);
      return;
    }
    // The copy gives the stage two separate buffers; passing left twice would make both outputs
    // write to the same memory. The right result stays in scratch_ and is dropped.
    scratch_.assign(left.begin(), left.end());
    stage_.process(left, scratch_);
  }

  std::vector<float> scratch_;
};

const StageRegistrar registrar({"side_harmonic_enhancer", "mode=off|low|high",
                                [] { return std::unique_ptr<ProbeStage>(new SideHarmonicEnhancerAdapter); }});

}  // namespace
}  // namespace corvane::probe
