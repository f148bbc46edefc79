#pragma once
// The built-in presets of the preset list, applied to the processor: "DEFAULT" (every parameter at
// its default), "MIDI MP3 Clean Up" (a table of values) and "Noxley Master" (a fixed mastering plan
// for finishing a full mix). Each starts from the processor's reset to defaults, writes its values
// with change gestures and ends with the processor's stage refresh. Message thread only; what the
// editor shows afterwards (list, notice, export choice) is the editor's.
#include <array>

#include "analysis/MasteringPlan.h"

class CorvaneMelodrixAudioProcessor;

class FactoryPresets {
 public:
  /** A value in the parameter's own units (a choice by index, a switch as 0 or 1). */
  struct Value {
    const char* id;
    float value;
  };

  static constexpr const char* kDefaultName = "DEFAULT";
  static constexpr const char* kCleanUpName = "MIDI MP3 Clean Up";
  static constexpr const char* kNoxleyMasterName = "Noxley Master";

  /** "MIDI MP3 Clean Up" in the order it is written. It keeps seven ids of an earlier parameter
      layout, which the write skips because the layout no longer has them. */
  static const std::array<Value, 49>& cleanUpValues() noexcept;
  /** The parameter values "Noxley Master" writes before its plan, in order. */
  static const std::array<Value, 5>& noxleyMasterValues() noexcept;
  /** The fixed plan of "Noxley Master". */
  [[nodiscard]] static corvane::analysis::MasteringPlan noxleyMasterPlan() noexcept;

  static void applyDefault(CorvaneMelodrixAudioProcessor& processor);
  static void applyCleanUp(CorvaneMelodrixAudioProcessor& processor);
  /** Also marks the plan as an applied full-mix capture when the processor took it. */
  static void applyNoxleyMaster(CorvaneMelodrixAudioProcessor& processor);
};
