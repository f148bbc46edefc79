#pragma once
// The editor commands' small rules: where a lever goes on a click, which capture profile the
// Capture As combo box stands for, and what a learn button's click asks of the processor. Pure
// functions; the editor's actions write what they return.
namespace corvane::editor {

/** Where a lever stands after a click: its position and the parameter's normalised value there. */
struct SwitchStep {
  int position = 0;
  float normalisedValue = 0.0f;

  bool operator==(const SwitchStep&) const = default;
};

/** The click on a lever of `positions` positions (3 or 4) whose parameter stands at the normalised
    `normalisedValue`: the current position is the value times (positions - 1), rounded with halves
    to even and clamped; the next one follows it, and the top position wraps to Off. */
[[nodiscard]] SwitchStep nextSwitchStep(float normalisedValue, int positions) noexcept;

/** The `capture_source` choice index (0 Vocal to 7 Instrument) for the Capture As combo box's
    selected item id: ids 1 to 8 give 0 to 7, an empty selection (0) gives Vocal. */
[[nodiscard]] int captureSourceIndexForComboId(int selectedId) noexcept;

/** Whether a learn in `state` is running: armed and waiting for input, or measuring. A finished or
    given-up learn counts as stopped. */
[[nodiscard]] bool learnRunning(int state) noexcept;

/** What a learn button's click asks of the processor. Starting one learn stops the other; that is
    the processor's start routine's own work. */
enum class LearnRequest { cancel, start };

/** A click on a learn button whose own learn is in `state`: a running learn stops, and stays
    stopped; any other starts anew. */
[[nodiscard]] LearnRequest learnToggle(int state) noexcept;

}  // namespace corvane::editor
