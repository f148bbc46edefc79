/*
 * Keeps the list of slots and shares out the roles among them. One mutex guards the list and the
 * id counter, so a slot cannot be erased while a refresh walks the list. The readings inside a
 * slot are atomics, loaded without stopping the owners that publish them.
 */
#include "session/InstanceRegistry.h"

#include <algorithm>

namespace corvane::session {

InstanceRegistry& InstanceRegistry::shared() {
  // A function-local static: the language guarantees one construction even when several threads
  // arrive here first.
  static InstanceRegistry registry;
  return registry;
}

PresenceSlot* InstanceRegistry::join() {
  const std::scoped_lock lock(mutex_);
  // Held through a pointer, so the address handed out stays valid when the vector grows or another
  // slot is erased.
  slots_.push_back(std::make_unique<PresenceSlot>(nextId_++));
  return slots_.back().get();
}

void InstanceRegistry::leave(PresenceSlot* slot) {
  if (slot == nullptr) return;
  const std::scoped_lock lock(mutex_);
  const auto found =
      std::find_if(slots_.begin(), slots_.end(), [slot](const auto& owned) { return owned.get() == slot; });
  if (found != slots_.end()) slots_.erase(found);
}

std::size_t InstanceRegistry::size() const {
  const std::scoped_lock lock(mutex_);
  return slots_.size();
}

void InstanceRegistry::refreshRoles() {
  const std::scoped_lock lock(mutex_);

  // Decide on one consistent copy: the owners keep publishing while the roles are worked out.
  struct Reading {
    std::int32_t pinnedRole;
    float levelDb;
    float voicedActivity;
  };
  // Filled in slot order under the lock, so readings[i] and slots_[i] stay the same instance down
  // to the final store.
  std::vector<Reading> readings;
  readings.reserve(slots_.size());
  for (const auto& slot : slots_)
    readings.push_back({slot->pinnedRole.load(std::memory_order_relaxed), slot->levelDb.load(std::memory_order_relaxed),
                        slot->voicedActivity.load(std::memory_order_relaxed)});

  // A lead pinned from outside replaces the automatic choice altogether.
  const bool leadPinned = std::any_of(readings.begin(), readings.end(),
                                      [](const Reading& r) { return r.pinnedRole == PresenceSlot::lead; });
  std::ptrdiff_t leadIndex = -1;
  if (!leadPinned) {
    float loudest = kLeadFloorDb;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      // Strictly louder: the earlier slot keeps the lead on a tie, and -60 itself never leads.
      if (readings[i].pinnedRole == 0 && readings[i].levelDb > loudest) {
        loudest = readings[i].levelDb;
        leadIndex = static_cast<std::ptrdiff_t>(i);
      }
    }
  }

  // A pinned role wins, then the lead, then voiced activity. Unpinned slots at -20, -12 and -12 dB
  // give the lead to the second; the third is voiced at activity 0.35 and background at 0.34.
  for (std::size_t i = 0; i < readings.size(); ++i) {
    std::int32_t role = PresenceSlot::background;
    if (readings[i].pinnedRole != 0)
      role = readings[i].pinnedRole;
    else if (static_cast<std::ptrdiff_t>(i) == leadIndex)
      role = PresenceSlot::lead;
    else if (readings[i].voicedActivity >= kVoicedActivity)
      role = PresenceSlot::voiced;
    slots_[i]->role.store(role, std::memory_order_relaxed);
  }
}

}  // namespace corvane::session
