// Stand-ins for the learn and capture steps that the timer, the listener, the state load and the
// reset call, until the learn and capture sources provide them.
#include <vector>

#include "analysis/YinPitchDetector.h"
#include "processor/PluginProcessor.h"

namespace {

// The window of one pitch estimate: 2208 samples at 48 kHz.
constexpr double kTakeFrameSeconds = 0.046;
// The distance between estimates, 480 samples at 48 kHz. The plan is given the same figure, so
// that it can place each estimate in time; the two uses must stay equal.
constexpr double kTakeHopSeconds = 0.01;

corvane::dsp::VocalMixPlanSettings takePlanSettings() {
  corvane::dsp::VocalMixPlanSettings settings;
  settings.enabled = true;
  settings.eventsEnabled = true;
  settings.wordAmount = 1.0;
  settings.sibilanceAmount = 1.0;
  settings.breathAmount = 1.0;
  settings.tonalAmount = 0.0;
  settings.wordGainReduction = 0.18;
  settings.maxGainDb = 9.0;
  settings.rampSeconds = 0.008;
  settings.targetLowLufs = -14.0;
  settings.targetHighLufs = -12.0;
  settings.maxCorrectionDb = 12.0;
  return settings;
}

}  // namespace

void CorvaneMelodrixAudioProcessor::applySourceLearnResult() {}
void CorvaneMelodrixAudioProcessor::runAutoListen() {}
void CorvaneMelodrixAudioProcessor::applyMusicLearnResult() {}
void CorvaneMelodrixAudioProcessor::runCaptureFinish() {}

// Turns a recorded take into a mix plan and publishes it. The exchange consumes the ready flag, so
// one finished take is handled once, even if it turns out too short to analyse.
void CorvaneMelodrixAudioProcessor::analyseFinishedTake() {
  if (!vocalTakeReady.exchange(false)) return;
  {
    const int length = vocalTakeLength.load(std::memory_order_acquire);
    const double rate = currentSampleRate;
    // An empty take, or a length beyond the buffer, is turned away before the span below is made
    // from it.
    if (length > 0 && rate > 0.0 && static_cast<std::size_t>(length) <= vocalTakeBuffer.size()) {
      const auto frame = static_cast<int>(kTakeFrameSeconds * rate);
      const auto hop = static_cast<int>(kTakeHopSeconds * rate);
      // A zero hop would divide by zero in the reserve and keep the loop from advancing.
      if (frame > 0 && hop > 0 && length > frame) {
        const std::span<const float> take(vocalTakeBuffer.data(), static_cast<std::size_t>(length));
        corvane::analysis::YinPitchDetector detector;
        detector.prepare(rate, static_cast<std::uint64_t>(frame));
        std::vector<corvane::analysis::PitchEstimate> pitch;
        // An upper bound, so the pushes do not reallocate: ten seconds at 48 kHz reserve 1002
        // places for 996 estimates.
        pitch.reserve(static_cast<std::size_t>(length / hop + 2));
        for (int start = 0; start + frame < length; start += hop)
          pitch.push_back(
              detector.process(take.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(frame))));

        // The plan is built in a local object, so the slow work happens before the callback lock
        // is taken.
        corvane::dsp::VocalMixPlan plan;
        const auto summary = plan.build(take, rate, pitch, kTakeHopSeconds, takePlanSettings());
        if (summary.built) {
          {
            // The chain reads the plan sample by sample inside its block.
            const juce::ScopedLock lock(getCallbackLock());
            std::swap(vocalMixPlan, plan);
          }
          // Set after the swap, so whoever sees the flag finds the new plan in place.
          captureResultReady.store(true);
        }
        // The old plan (or the unused new one) is freed here, outside the lock.
      }
    }
  }
}

// Returns the capture to idle and raises the requested generation, as `prepareToPlay` does. The
// chosen capture profile and the mastering profile stay as they are.
void CorvaneMelodrixAudioProcessor::resetCaptureState() noexcept {
  profileHitMapAvailable.store(false);
  captureGeneration.requested.fetch_add(1);
  captureBeginRequest.store(false);
  captureArmed.store(false);
  captureFinishRequest.store(false);
  captureProgress.store(0.0f);
  capturedSeconds.store(0.0f);
  captureFromFile.store(false);
  captureStartSeen.store(false);
  captureReachedEnd.store(false);
  captureFileLengthSamples.store(0);
  capturedSampleCount.store(0);
  captureState.store(0);
}

void CorvaneMelodrixAudioProcessor::clearMasteringProfile() noexcept {
  masteringProfileActive.store(false);
  masteringProfileVersion.store(0);
  masteringProfileConfidence.store(0.0f);
  masteringPredictedPeakControlDb.store(0.0f);
  // The same 120 that `prepareToPlay` and `reset` use when no mastering profile is applied.
  masteringProfileRelease.store(120.0f);
  masteringProfileTransient.store(0.8f);
  masteringProfileBassWeight.store(3.8f);
  masteringProfileWarmth.store(0.7f);
  masteringProfileFoundation.store(2.31f);
}
