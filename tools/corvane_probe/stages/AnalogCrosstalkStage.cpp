// `corvane_probe stage analog_crosstalk`: the analog channel bleed over a stereo file (a mono file
// passes unchanged: the bleed needs two channels).

#include "dsp/vocal/AnalogCrosstalk.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

class AnalogCrosstalkAdapter final : public ProbeStage {
 public:
  void prepare(double sampleRate, int channels) override {
    stage_.prepare(sampleRate);
    channels_ = channels;
  }
  bool set(const std::string& key, const std::string& value) override {
    return key == "mode" && parseSetting(value, mode_);
  }
  void start() override { stage_.setMode(mode_); }
  void process(std::span<float> left, std::span<float> right) override {
    if (!right.empty()) stage_.processLinked(left, right);
  }
  void printReadouts() override {
    print("mode", static_cast<int>(stage_.mode()));
    print("delay_samples", stage_.delaySamples());
    print("level", stage_.level());
    print("processed", channels_ == 2);
  }

 private:
  dsp::AnalogCrosstalk stage_;
  int mode_ = 2;
  int channels_ = 2;
};

const StageRegistrar registrar({"analog_crosstalk", "mode (0 off, 1 low, 2 high); stereo only",
                                [] { return std::unique_ptr<ProbeStage>(new AnalogCrosstalkAdapter); }});

}  // namespace
}  // namespace corvane::probe
