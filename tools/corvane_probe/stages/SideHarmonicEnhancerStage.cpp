#include <memory>
#include <string>
#include <vector>

#include "dsp/master/SideHarmonicEnhancer.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

// A mono file runs as identical channels; its left output is written back.
class SideHarmonicEnhancerStage final : public ProbeStage {
 public:
  void prepare(double sampleRate, int) override {
    enhancer_.prepare(sampleRate);
    enhancer_.setMode(dsp::SideHarmonicEnhancer::Mode::High);
  }
  bool set(const std::string& key, const std::string& value) override {
    if (key != "mode") return false;
    using Mode = dsp::SideHarmonicEnhancer::Mode;
    if (value == "off" || value == "0") return enhancer_.setMode(Mode::Off), true;
    if (value == "low" || value == "1") return enhancer_.setMode(Mode::Low), true;
    if (value == "high" || value == "2") return enhancer_.setMode(Mode::High), true;
    return false;
  }
  void process(std::span<float> left, std::span<float> right) override {
    if (!right.empty()) {
      enhancer_.process(left, right);
      return;
    }
    scratch_.assign(left.begin(), left.end());
    enhancer_.process(left, scratch_);
  }
  void printReadouts() override { print("mode", static_cast<int>(enhancer_.mode())); }

 private:
  dsp::SideHarmonicEnhancer enhancer_;
  std::vector<float> scratch_;
};

const StageRegistrar registrar({"side_harmonic_enhancer", "mode=off|low|high",
                                [] { return std::unique_ptr<ProbeStage>(new SideHarmonicEnhancerStage); }});

}  // namespace
}  // namespace corvane::probe
