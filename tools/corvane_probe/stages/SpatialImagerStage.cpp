// `corvane_probe stage spatial_imager`: the spatial imager over a file; a mono file runs as
// identical channels and its left output is written back.

#include "dsp/master/SpatialImager.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::SpatialImagerSettings;
const SettingKey<Settings> kKeys[] = {
    {"enable", &Settings::enable},    {"width_pct", &Settings::widthPct}, {"depth_pct", &Settings::depthPct},
    {"auto_pct", &Settings::autoPct}, {"detect", &Settings::detect},      {"pan_depth_db", &Settings::panDepthDb},
};

class SpatialImagerAdapter final : public RecordStageAdapter<dsp::SpatialImager, Settings> {
 public:
  SpatialImagerAdapter()
      : RecordStageAdapter(kKeys, StageStart::SettingsThenPrepare, switchedOn<Settings>(), MonoInput::CopiedChannel) {}
  void printReadouts() override {
    print("width_meter_pct", double(stage_.widthMeterPct()));
    print("depth_meter_pct", double(stage_.depthMeterPct()));
  }

 private:
  void prepareStage() override { stage_.prepare(rate_, 512); }
};

const StageRegistrar registrar({"spatial_imager", "enable width_pct depth_pct auto_pct detect pan_depth_db",
                                [] { return std::unique_ptr<ProbeStage>(new SpatialImagerAdapter); }});

}  // namespace
}  // namespace corvane::probe
