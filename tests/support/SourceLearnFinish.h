#pragma once
// The state a live voice learn leaves when the chain ends it: a result with the given profile,
// confidence and cleanup amount, the learn marked finished for the generation asked for, the
// result waiting for the processor's timer to apply it.
#include "processor/PluginProcessor.h"

namespace test {

inline void leaveFinishedSourceLearn(CorvaneMelodrixAudioProcessor& p, int profile, float confidence,
                                     float cleanup) {
  auto& r = p.sourceLearnResult;
  r.profileIndex.store(profile);
  r.confidence.store(confidence);
  r.cleanup.store(cleanup);
  r.noiseFloorDb.store(-48.0f);
  r.targetLevelDb.store(-17.0f);
  r.highPassHz.store(80.0f);
  r.studioCharacter.store(58.0f);
  r.preampDrive.store(30.0f);
  r.optoAmount.store(45.0f);
  p.sourceLearnState.store(2);
  p.sourceLearnCompletedGeneration.store(p.sourceLearnGeneration.requested.load());
  p.sourceLearnResultPending.store(true);
}

}  // namespace test
