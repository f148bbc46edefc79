#pragma once
// Drives the processor's feed steps directly, block by block, with a context the test fills the
// way the chain frame does. The processor befriends this struct so the tests reach the private
// step routines without a running device.
#include <cmath>
#include <cstdint>

#include "processor/PluginProcessor.h"

struct ChainFeedsTestAccess {
  using Processor = CorvaneMelodrixAudioProcessor;

  /** Prepares what the feeds use for one rate, block size and channel count. */
  static void prepare(Processor& p, double rate, int blockSize, int channels) {
    p.currentSampleRate = rate;
    p.maxBlockSize = blockSize;
    p.pitchFeed.prepare(rate);
    p.vocalAnalyzer.prepare(rate / p.pitchFeed.decimation(), 1024, 128);
    p.sourceLearnProfiler.prepare(rate, 5.0);
    p.musicLearnProfiler.prepare(rate, 12.0);
    p.captureSourceProfiler.prepare(rate, 5.0);
    p.captureMusicProfiler.prepare(rate, 12.0);
    (void)p.captureMasteringProfiler.prepare(rate);
    (void)p.bassHitMap.prepare(rate, 1800.0);
    p.performanceLeveler.prepare(rate, 1800.0, 0.1);
    for (auto* buffer : {&p.preConditioningBuffer, &p.dryReferenceBuffer, &p.bypassShadowBuffer, &p.mixDryBuffer})
      buffer->setSize(channels, blockSize);
    p.hitMapGainDb.assign(static_cast<std::size_t>(blockSize), 0.0f);
    p.hitMapSegmentGainDb.assign(static_cast<std::size_t>(blockSize), 0.0f);
    p.lastKeyChoice = -1;
    p.lastScaleChoice = -1;
    p.prepared.store(true);
  }

  static Processor::BlockContext context(juce::AudioBuffer<float>& block, std::int64_t position,
                                         bool hasPosition = true) {
    Processor::BlockContext c;
    c.block = &block;
    c.numSamples = block.getNumSamples();
    c.numChannels = block.getNumChannels();
    c.hasPosition = hasPosition;
    c.position = position;
    c.working = &block;
    return c;
  }

  /** The feeds before the settings and after the pre-mix, in chain order (the settings and stages
      between them are not run). */
  static void runFeeds(Processor& p, Processor::BlockContext& c) {
    if (p.captureLockout.load()) p.clearVocalPlanGainState();
    p.runFeedsBeforeSettings(c);
    p.runFeedsAfterPremix(c);
  }
  static void runBefore(Processor& p, Processor::BlockContext& c) { p.runFeedsBeforeSettings(c); }
  static void runAfter(Processor& p, Processor::BlockContext& c) { p.runFeedsAfterPremix(c); }
  static void renderSegment(Processor& p, juce::AudioBuffer<float>& b, int start, int count, bool bypassed) {
    p.renderSegment(p.ownWork, b, start, count, bypassed);
  }
  static bool liveFeedsOn(const Processor& p) { return p.liveFeedsOn; }
};

namespace corvane::test {

/** Writes a parameter the way the editor's controls do (plain value, normalised by the parameter). */
inline void setParameter(CorvaneMelodrixAudioProcessor& p, const char* id, float value) {
  auto* parameter = p.parameterState.getParameter(id);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float parameter(const CorvaneMelodrixAudioProcessor& p, const char* id) {
  return p.parameterValues.value(parameterIdFromText(id).value());
}

}  // namespace corvane::test
