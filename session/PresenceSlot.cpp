/*
 * Publishes one instance's readings as separate relaxed atomic stores, with no lock taken.
 */
#include "session/PresenceSlot.h"

namespace corvane::session {

void PresenceSlot::publishActivity(float newLevelDb, float newPitchHz, float newPitchConfidence,
                                   float newVoicedActivity) noexcept {
  levelDb.store(newLevelDb, std::memory_order_relaxed);
  pitchHz.store(newPitchHz, std::memory_order_relaxed);
  pitchConfidence.store(newPitchConfidence, std::memory_order_relaxed);
  voicedActivity.store(newVoicedActivity, std::memory_order_relaxed);
  // Relaxed ordering: seeing the new count does not guarantee seeing the new readings.
  activityCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace corvane::session
