#pragma once
// The process-wide list of living processor instances. Each instance joins in its constructor,
// publishes its activity into its slot from its timer and leaves in its destructor; every 250 ms a
// timer asks for the roles to be refreshed: the loudest instance leads, the others are voiced or in
// the background by their voiced activity.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "session/PresenceSlot.h"

namespace corvane::session {

class InstanceRegistry {
 public:
  /** Below this output level (dBFS) no instance leads. */
  static constexpr float kLeadFloorDb = -60.0f;
  /** Voiced activity from which an instance counts as carrying a voice. */
  static constexpr float kVoicedActivity = 0.35f;

  InstanceRegistry() = default;
  InstanceRegistry(const InstanceRegistry&) = delete;
  InstanceRegistry& operator=(const InstanceRegistry&) = delete;

  /** The one registry of the process, built on first use. */
  static InstanceRegistry& shared();

  /** A new slot with the next id; the registry owns it until `leave`. */
  PresenceSlot* join();
  /** Removes and destroys the slot; the others keep their order. Nothing for null or a stranger. */
  void leave(PresenceSlot* slot);
  /** Gives every slot its role from the slots' latest published values. */
  void refreshRoles();

  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::int32_t nextId_ = 0;
  std::vector<std::unique_ptr<PresenceSlot>> slots_;
};

}  // namespace corvane::session
