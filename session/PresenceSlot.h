#pragma once
// One processor instance's entry in the process-wide registry: what its timer last published
// (output level, live pitch, voiced activity) and the role the registry last gave it.
#include <atomic>
#include <cstdint>

namespace corvane::session {

class PresenceSlot {
 public:
  /** Roles a slot can hold; `none` until the first refresh. */
  enum Role : std::int32_t { none = 0, lead = 1, voiced = 2, background = 3 };

  explicit PresenceSlot(std::int32_t slotId) noexcept : id(slotId) {}
  PresenceSlot(const PresenceSlot&) = delete;
  PresenceSlot& operator=(const PresenceSlot&) = delete;

  /** Stores the four readings, then counts the publish. Only the slot's owner calls it (its
      timer); no lock, so a refresh may see values of two neighbouring publishes. */
  void publishActivity(float levelDb, float pitchHz, float pitchConfidence, float voicedActivity) noexcept;

  const std::int32_t id;
  // A role fixed from outside (0 = none). Read by the registry's refresh, on any instance's timer.
  std::atomic<std::int32_t> pinnedRole{0};
  // Written only by the registry's refresh, read by whoever coordinates instances.
  std::atomic<std::int32_t> role{none};
  std::atomic<float> levelDb{-120.0f};
  std::atomic<float> pitchHz{0.0f};
  std::atomic<float> pitchConfidence{0.0f};
  std::atomic<float> voicedActivity{0.0f};
  std::int64_t reserved = 0;
  std::atomic<std::uint64_t> activityCount{0};
};

}  // namespace corvane::session
