// `corvane_probe stage soft_clip`: the soft clipper under the output ceiling over a file.

#include "dsp/master/SoftClipStage.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::SoftClipStageSettings;
// Runs the soft clipper with three settings reachable by key and prints its clip reduction. The
// adapter starts with the first settings field true, and keys given by the caller then change
// single fields.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled}, {"ceiling", &Settings::ceilingDb}, {"amount", &Settings::amount}};

class SoftClipAdapter final : public RecordStageAdapter<dsp::SoftClipStage, Settings> {
 public:
  SoftClipAdapter() : RecordStageAdapter(kKeys, StageStart::SettingsThenReset, {true}) {}
  void printReadouts() override { print("clip_reduction_db", double(stage_.clipReductionDb())); }
};

// The factory makes a new adapter at each call, so settings from one run do not carry into
// another.
const StageRegistrar registrar({"soft_clip", "enabled ceiling amount",
                                [] { return std::unique_ptr<ProbeStage>(new SoftClipAdapter); }});

}  // namespace
}  // namespace corvane::probe
