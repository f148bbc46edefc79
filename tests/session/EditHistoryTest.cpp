#include <gtest/gtest.h>

#include "session/EditHistory.h"

namespace corvane::session {
namespace {

// A stand-in for the parameter tree: a live value tree whose state is copied out and replaced the
// way the processor's parameter state does it.
struct TreeState {
  juce::ValueTree tree{"STATE"};
  juce::ValueTree copyState() const { return tree.createCopy(); }
  void replaceState(const juce::ValueTree& newState) { tree = newState; }
  void set(int value) { tree.setProperty("value", value, nullptr); }
  int get() const { return static_cast<int>(tree.getProperty("value", -1)); }
};

TEST(EditHistory, EmptyAtConstructionAndTheFirstRecordOnlyFillsTheCurrentSnapshot) {
  EditHistory<juce::ValueTree> history;
  EXPECT_FALSE(history.hasCurrentSnapshot());
  EXPECT_FALSE(history.canUndo());
  EXPECT_FALSE(history.canRedo());
  TreeState state;
  state.set(0);
  EXPECT_TRUE(history.record(state, false));
  EXPECT_TRUE(history.hasCurrentSnapshot());
  EXPECT_FALSE(history.canUndo());
  EXPECT_FALSE(history.undo(state));
  EXPECT_EQ(state.get(), 0);
}

TEST(EditHistory, ElevenChangesAllowTenUndos) {
  EditHistory<juce::ValueTree> history;
  TreeState state;
  for (int value = 0; value <= 11; ++value) {  // the first state, then 11 changes
    state.set(value);
    history.record(state, false);
  }
  EXPECT_EQ(history.undoCount(), 10u);
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(history.undo(state));
    EXPECT_EQ(state.get(), 11 - step);
  }
  // The oldest state (0) fell off the bounded queue.
  EXPECT_FALSE(history.undo(state));
  EXPECT_EQ(state.get(), 1);
}

TEST(EditHistory, TenUndosThenTenRedosReturnToTheLastState) {
  EditHistory<juce::ValueTree> history;
  TreeState state;
  for (int value = 0; value <= 11; ++value) {
    state.set(value);
    history.record(state, false);
  }
  for (int step = 0; step < 10; ++step) ASSERT_TRUE(history.undo(state));
  EXPECT_EQ(history.redoCount(), 10u);
  for (int step = 0; step < 10; ++step) ASSERT_TRUE(history.redo(state));
  EXPECT_EQ(state.get(), 11);
  EXPECT_FALSE(history.canRedo());
  EXPECT_FALSE(history.redo(state));
}

TEST(EditHistory, AChangeAfterAnUndoEmptiesTheRedoQueue) {
  EditHistory<juce::ValueTree> history;
  TreeState state;
  for (int value = 0; value <= 3; ++value) {
    state.set(value);
    history.record(state, false);
  }
  history.undo(state);
  history.undo(state);
  EXPECT_EQ(history.redoCount(), 2u);
  state.set(42);
  history.record(state, false);
  EXPECT_FALSE(history.canRedo());
  EXPECT_FALSE(history.redo(state));
  EXPECT_EQ(state.get(), 42);
  ASSERT_TRUE(history.undo(state));
  EXPECT_EQ(state.get(), 1);
}

TEST(EditHistory, AnUnchangedOrInstalledStateRecordsNothing) {
  EditHistory<juce::ValueTree> history;
  TreeState state;
  state.set(1);
  history.record(state, false);
  state.set(2);
  history.record(state, false);
  history.record(state, false);  // the same state again
  EXPECT_EQ(history.undoCount(), 1u);
  history.undo(state);
  history.record(state, false);  // the installed state equals the current snapshot
  EXPECT_EQ(history.undoCount(), 0u);
  EXPECT_EQ(history.redoCount(), 1u);
}

TEST(EditHistory, NothingIsRecordedWhileAPointerButtonIsHeld) {
  EditHistory<juce::ValueTree> history;
  TreeState state;
  state.set(1);
  history.record(state, false);
  state.set(2);
  EXPECT_FALSE(history.record(state, true));
  state.set(3);
  EXPECT_FALSE(history.record(state, true));
  // The drag becomes one step once the button is released.
  EXPECT_TRUE(history.record(state, false));
  EXPECT_EQ(history.undoCount(), 1u);
  history.undo(state);
  EXPECT_EQ(state.get(), 1);
}

TEST(EditHistory, HeldSnapshotsAreNotChangedByLaterEditsOfTheLiveTree) {
  EditHistory<juce::ValueTree> history;
  TreeState state;
  state.set(1);
  history.record(state, false);
  state.set(2);
  history.record(state, false);
  history.undo(state);
  // Editing the installed tree in place must not reach into the history.
  state.set(99);
  history.redo(state);
  EXPECT_EQ(state.get(), 2);
  history.undo(state);
  EXPECT_EQ(state.get(), 1);
}

}  // namespace
}  // namespace corvane::session
