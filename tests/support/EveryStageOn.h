#pragma once

// The heaviest setting of the chain, shared by the export's benchmark and the tests that must
// exercise every stage: every switch on and every amount at half travel.

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessor.h"

namespace corvane::test {

/** Every switch on and every amount, depth, the side harmonics, the classic circuit and the
    overdrive at half travel; the export's two whole-source passes (Spectral Match, Loudness Target)
    only when `exportPasses` asks for them. */
inline void switchEveryStageOn(CorvaneMelodrixAudioProcessor& processor, bool exportPasses) {
  for (auto* parameter : processor.getParameters()) {
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
    if (ranged == nullptr) continue;
    const juce::String id = ranged->getParameterID();
    const auto is = [&id](ParameterId p) { return id == parameterIdText(p); };
    if (is(ParameterId::spectralMatchEnable) || is(ParameterId::loudnessTargetEnable))
      ranged->setValueNotifyingHost(exportPasses ? 1.0f : 0.0f);
    else if (id.endsWith("_enable") || is(ParameterId::outputProtect))
      ranged->setValueNotifyingHost(1.0f);
    else if (id.endsWith("_amount") || id.endsWith("_depth") || is(ParameterId::sideHarmonics) ||
             is(ParameterId::classic) || is(ParameterId::overdriveMode))
      ranged->setValueNotifyingHost(0.5f);
  }
}

}  // namespace corvane::test
