/*
 * Checks how plug-in instances that share a registry are given roles from their published levels
 * and voice activity. A test joins slots, publishes readings into them, asks the registry to
 * refresh the roles and reads each role back from its slot. Join order matters, as it sets the ids
 * and settles ties for the lead. The remaining tests cover a new slot's starting values, leaving
 * and the shared registry.
 */
#include <gtest/gtest.h>

#include <vector>

#include "session/InstanceRegistry.h"

namespace corvane::session {
namespace {

// What one slot publishes before the roles are worked out. A pinnedRole of 0 leaves the choice to
// the registry; 1 pins lead, 2 voiced and 3 background.
struct SlotReading {
  float levelDb;
  float voicedActivity;
  int pinnedRole;
};

// The expected roles stand in join order, one for each slot.
struct RoleCase {
  const char* name;
  std::vector<SlotReading> slots;
  std::vector<int> expectedRoles;
};

// Lead: loudest unpinned slot strictly above -60 dBFS, the earlier one on a tie, none when a slot
// is pinned to lead; everyone else voiced from an activity of 0.35 up, background below.
const std::vector<RoleCase> kRoleCases = {
    {"one loud instance leads", {{-30.0f, 0.0f, 0}}, {1}},
    {"one quiet voiced instance", {{-70.0f, 0.5f, 0}}, {2}},
    {"one quiet unvoiced instance", {{-70.0f, 0.1f, 0}}, {3}},
    {"exactly -60 never leads", {{-60.0f, 0.0f, 0}}, {3}},
    {"just above -60 leads", {{-59.99f, 0.0f, 0}}, {1}},
    {"tie goes to the first joined", {{-20.0f, 0.9f, 0}, {-20.0f, 0.9f, 0}}, {1, 2}},
    {"louder later instance leads", {{-40.0f, 0.9f, 0}, {-10.0f, 0.0f, 0}, {-25.0f, 0.2f, 0}}, {2, 1, 3}},
    {"activity 0.35 is voiced", {{-80.0f, 0.35f, 0}}, {2}},
    {"activity 0.34 is background", {{-80.0f, 0.34f, 0}}, {3}},
    {"pinned lead suppresses the automatic lead", {{-10.0f, 0.0f, 0}, {-90.0f, 0.0f, 1}, {-5.0f, 0.9f, 0}}, {3, 1, 2}},
    {"pinned background keeps its role and cannot lead", {{-10.0f, 0.9f, 3}, {-30.0f, 0.0f, 0}}, {3, 1}},
    {"pinned voiced beside an automatic lead", {{-50.0f, 0.0f, 2}, {-55.0f, 0.0f, 0}}, {2, 1}},
    {"no instance at all", {}, {}},
};

TEST(InstanceRegistry, RoleRules) {
  for (const auto& testCase : kRoleCases) {
    SCOPED_TRACE(testCase.name);
    // A new registry for each case keeps slots of earlier cases from competing for the lead.
    InstanceRegistry registry;
    std::vector<PresenceSlot*> slots;
    for (const auto& reading : testCase.slots) {
      auto* slot = registry.join();
      slot->pinnedRole.store(reading.pinnedRole);
      // Pitch and confidence stay the same in all cases, so differences in role come from level,
      // activity and pinning.
      slot->publishActivity(reading.levelDb, 220.0f, 0.9f, reading.voicedActivity);
      slots.push_back(slot);
    }
    // Refreshed only once all slots have published, because the lead depends on comparing them
    // with each other.
    registry.refreshRoles();
    // Stops the test on a table row of unequal lengths, before the loop could index past the
    // expected roles.
    ASSERT_EQ(slots.size(), testCase.expectedRoles.size());
    for (std::size_t i = 0; i < slots.size(); ++i)
      EXPECT_EQ(slots[i]->role.load(), testCase.expectedRoles[i]) << "slot " << i;
  }
}

TEST(InstanceRegistry, JoinGivesFreshSlotsWithIdsInJoinOrder) {
  InstanceRegistry registry;
  auto* first = registry.join();
  auto* second = registry.join();
  EXPECT_EQ(first->id, 0);
  EXPECT_EQ(second->id, 1);
  EXPECT_EQ(first->role.load(), 0);
  EXPECT_EQ(first->pinnedRole.load(), 0);
  EXPECT_EQ(first->levelDb.load(), -120.0f);
  EXPECT_EQ(first->pitchHz.load(), 0.0f);
  EXPECT_EQ(first->voicedActivity.load(), 0.0f);
  EXPECT_EQ(first->activityCount.load(), 0u);
  // One slot is left after this, yet the next id is 2: ids follow the number of joins, not the
  // current size.
  registry.leave(first);
  // Ids are never reused.
  EXPECT_EQ(registry.join()->id, 2);
}

TEST(InstanceRegistry, LeavingTheMiddleSlotKeepsTheOthersInOrderAndNullIsIgnored) {
  InstanceRegistry registry;
  auto* a = registry.join();
  auto* b = registry.join();
  auto* c = registry.join();
  registry.leave(nullptr);
  EXPECT_EQ(registry.size(), 3u);
  registry.leave(b);
  ASSERT_EQ(registry.size(), 2u);
  // Equal levels: the lead goes to the earlier of the remaining two, which is only true if a still
  // comes before c.
  a->publishActivity(-20.0f, 0.0f, 0.0f, 0.0f);
  c->publishActivity(-20.0f, 0.0f, 0.0f, 0.0f);
  // The slot that loses the tie has an activity of 0, below 0.35, so it becomes background and not
  // voiced.
  registry.refreshRoles();
  EXPECT_EQ(a->role.load(), 1);
  EXPECT_EQ(c->role.load(), 3);
}

TEST(InstanceRegistry, PublishStoresTheReadingsAndCountsEachPublish) {
  InstanceRegistry registry;
  auto* slot = registry.join();
  slot->publishActivity(-12.5f, 196.0f, 0.75f, 0.4f);
  // The second publish differs in each reading, so a value left over from the first would show.
  slot->publishActivity(-13.5f, 198.0f, 0.5f, 0.45f);
  EXPECT_EQ(slot->levelDb.load(), -13.5f);
  EXPECT_EQ(slot->pitchHz.load(), 198.0f);
  EXPECT_EQ(slot->pitchConfidence.load(), 0.5f);
  EXPECT_EQ(slot->voicedActivity.load(), 0.45f);
  EXPECT_EQ(slot->activityCount.load(), 2u);
}

TEST(InstanceRegistry, SharedIsOneRegistry) { EXPECT_EQ(&InstanceRegistry::shared(), &InstanceRegistry::shared()); }

}  // namespace
}  // namespace corvane::session
