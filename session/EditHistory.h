#pragma once
// Undo and redo of whole parameter-state snapshots, ten steps each way. The editor's timer offers
// the live state on every tick; a step is recorded only when the state differs from the one last
// recorded or installed, so a knob drag becomes one step once the mouse is released. Message
// thread only: the audio thread never touches the history.
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include <juce_data_structures/juce_data_structures.h>

namespace corvane::session {

/** How a snapshot is copied deeply and compared; the default suits plain values. */
template <typename Snapshot>
struct SnapshotTraits {
  static Snapshot deepCopy(const Snapshot& snapshot) { return snapshot; }
  static bool equivalent(const Snapshot& a, const Snapshot& b) { return a == b; }
};

/** Value trees share their data on copy: a held snapshot must own a tree no one else changes. */
template <>
struct SnapshotTraits<juce::ValueTree> {
  static juce::ValueTree deepCopy(const juce::ValueTree& tree) { return tree.createCopy(); }
  static bool equivalent(const juce::ValueTree& a, const juce::ValueTree& b) { return a == b || a.isEquivalentTo(b); }
};

/** True while a mouse button is held anywhere on the desktop. */
bool isPointerButtonHeld();

template <typename Snapshot>
class EditHistory {
 public:
  static constexpr std::size_t kMaxSteps = 10;

  /** Offers the live state (anything with `copyState()` and `replaceState(Snapshot)`, such as the
      processor's parameter tree). Skipped altogether while a mouse button is held; returns false
      then, true otherwise (whether or not a step was recorded), telling the caller to refresh its
      undo and redo buttons. */
  template <typename State>
  bool record(State& state) {
    return record(state, isPointerButtonHeld());
  }

  /** The same with the pointer state given by the caller. */
  template <typename State>
  bool record(State& state, bool pointerButtonHeld) {
    if (pointerButtonHeld) return false;
    Snapshot snapshot = Traits::deepCopy(state.copyState());
    if (currentSnapshot && Traits::equivalent(*currentSnapshot, snapshot)) return true;
    if (applyingSnapshot) return true;
    if (currentSnapshot) pushBackBounded(undoSnapshots, std::move(*currentSnapshot));
    redoSnapshots.clear();
    currentSnapshot = std::move(snapshot);
    return true;
  }

  /** Steps back and installs the earlier state; false (nothing changed) when there is none. */
  template <typename State>
  bool undo(State& state) {
    if (undoSnapshots.empty()) return false;
    if (currentSnapshot) {
      redoSnapshots.push_front(std::move(*currentSnapshot));
      if (redoSnapshots.size() > kMaxSteps) redoSnapshots.pop_back();
    }
    currentSnapshot = std::move(undoSnapshots.back());
    undoSnapshots.pop_back();
    install(state);
    return true;
  }

  /** Steps forward again after an undo; false (nothing changed) when there is nothing to redo. */
  template <typename State>
  bool redo(State& state) {
    if (redoSnapshots.empty()) return false;
    if (currentSnapshot) pushBackBounded(undoSnapshots, std::move(*currentSnapshot));
    currentSnapshot = std::move(redoSnapshots.front());
    redoSnapshots.pop_front();
    install(state);
    return true;
  }

  [[nodiscard]] bool canUndo() const noexcept { return !undoSnapshots.empty(); }
  [[nodiscard]] bool canRedo() const noexcept { return !redoSnapshots.empty(); }
  [[nodiscard]] std::size_t undoCount() const noexcept { return undoSnapshots.size(); }
  [[nodiscard]] std::size_t redoCount() const noexcept { return redoSnapshots.size(); }
  [[nodiscard]] bool hasCurrentSnapshot() const noexcept { return currentSnapshot.has_value(); }

  ~EditHistory() {
    // The snapshot last installed goes first, then what could be redone, then the older states.
    currentSnapshot.reset();
    redoSnapshots.clear();
    undoSnapshots.clear();
  }
  EditHistory() = default;
  EditHistory(const EditHistory&) = delete;
  EditHistory& operator=(const EditHistory&) = delete;

 private:
  using Traits = SnapshotTraits<Snapshot>;

  static void pushBackBounded(std::deque<Snapshot>& queue, Snapshot snapshot) {
    queue.push_back(std::move(snapshot));
    if (queue.size() > kMaxSteps) queue.pop_front();
  }

  template <typename State>
  void install(State& state) {
    // The installed tree is a copy, so later parameter moves leave the held snapshot untouched;
    // the flag keeps a tick that lands during the install from recording it as a new step.
    applyingSnapshot = true;
    state.replaceState(Traits::deepCopy(*currentSnapshot));
    applyingSnapshot = false;
  }

  std::deque<Snapshot> undoSnapshots;
  std::deque<Snapshot> redoSnapshots;
  std::optional<Snapshot> currentSnapshot;
  bool applyingSnapshot = false;
};

}  // namespace corvane::session
