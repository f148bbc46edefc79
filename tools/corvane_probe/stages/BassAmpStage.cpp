// `corvane_probe stage bass_amp`: the reference chain's bass harmonics over a file; a mono file runs
// through the single-channel path.

#include "dsp/master/BassAmpStage.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {
namespace {

using Settings = dsp::BassAmpStageSettings;
// Lets a probe command set the bass stage's parameters by text key and run it over audio. Each row
// pairs a key with a member pointer into BassAmpStageSettings, so a new parameter needs a row here
// rather than new parsing code. The adapter below hands this table to its base, and the registrar
// offers the adapter under the name bass_amp.
const SettingKey<Settings> kKeys[] = {
    {"enabled", &Settings::enabled},
    {"crossover_hz", &Settings::crossoverHz},
    {"split_hz", &Settings::splitHz},
    {"drive", &Settings::drive},
    {"low_shelf", &Settings::lowShelf},
    {"low_mid_tone", &Settings::lowMidTone},
    {"presence_tone", &Settings::presenceTone},
    {"duck", &Settings::duck},
    {"warmth", &Settings::warmth},
    {"dry_low_keep", &Settings::dryLowKeep},
    {"asymmetric_mix", &Settings::asymmetricMix},
    {"symmetric_mix", &Settings::symmetricMix},
    {"symmetry", &Settings::symmetry},
};

class BassAmpAdapter final : public RecordStageAdapter<dsp::BassAmpStage, Settings> {
 public:
  BassAmpAdapter() : RecordStageAdapter(kKeys, StageStart::Settings) {}
};

// The key text is a separate literal that nothing ties to kKeys, so a new key has to be added in
// both places.
const StageRegistrar registrar({"bass_amp",
                                "enabled crossover_hz split_hz drive low_shelf low_mid_tone presence_tone duck "
                                "warmth dry_low_keep asymmetric_mix symmetric_mix symmetry",
                                [] { return std::unique_ptr<ProbeStage>(new BassAmpAdapter); }});

}  // namespace
}  // namespace corvane::probe
