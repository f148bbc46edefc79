#include "processor/PluginProcessor.h"

namespace {

constexpr int kReferenceThreadStopMs = 4000;

}  // namespace

void CorvaneMelodrixAudioProcessor::reserveForOfflineRender() {
  // Stopped on the message thread, so no timer callback can still be running once this returns;
  // the timer would otherwise apply learns and update the latency under the export thread's feet.
  stopTimer();
  referenceThread.removeTimeSliceClient(&referenceAnalyser);
  referenceThread.stopThread(kReferenceThreadStopMs);
}

bool CorvaneMelodrixAudioProcessor::housekeepingTimerRunning() const noexcept { return isTimerRunning(); }
