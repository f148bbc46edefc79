#pragma once
// Where every child of the editor goes, as a pure function of the editor's size, the host, the two
// control pages, the two meter switches and which knobs exist. The editor's `resized` only applies
// the result, so the geometry is tested by tables without building a window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <juce_graphics/juce_graphics.h>

#include "editor/EditorChildren.h"

namespace corvane::editor {

class EditorLayout {
 public:
  /** The children the layout places, one per row of editor/EditorChildren.h, named after the
      editor's members, in the order in which `resized` applies them. */
  enum class Child : std::uint8_t {
#define CORVANE_CHILD_ID(member) member,
#define CORVANE_KNOB_ID(member, parameter) member,
    CORVANE_EDITOR_CHILDREN(CORVANE_CHILD_ID, CORVANE_KNOB_ID)
#undef CORVANE_CHILD_ID
#undef CORVANE_KNOB_ID
        count
  };
  static constexpr std::size_t kChildCount = static_cast<std::size_t>(Child::count);

  /** The knobs the editor's knob factory builds (the list's KNOB rows); any of them may be missing
      when the parameter tree lacks its id. */
  static constexpr std::array kFactoryKnobs{
#define CORVANE_NOT_A_KNOB(member)
#define CORVANE_KNOB_CHILD(member, parameter) Child::member,
      CORVANE_EDITOR_CHILDREN(CORVANE_NOT_A_KNOB, CORVANE_KNOB_CHILD)
#undef CORVANE_NOT_A_KNOB
#undef CORVANE_KNOB_CHILD
  };

  /** Brought to the front without focus, in this order, after every layout, so that the analyser's
      two buttons stay clickable above the view and the controls added after it. */
  static constexpr std::array<Child, 2> kBroughtToFront{Child::modeToggle, Child::analyzerDetectButton};

  /** A set of children; the layout reads it for the factory knobs that do not exist. */
  class ChildSet {
   public:
    void insert(Child child) noexcept { bits |= bit(child); }
    [[nodiscard]] bool contains(Child child) const noexcept { return (bits & bit(child)) != 0; }

   private:
    static constexpr std::uint64_t bit(Child child) noexcept {
      return std::uint64_t{1} << static_cast<unsigned>(child);
    }
    std::uint64_t bits = 0;
  };
  static_assert(kChildCount <= 64, "ChildSet holds one bit per child");

  /** Everything the layout depends on. */
  struct Input {
    int width = 0;   // the editor's width in pixels
    int height = 0;  // the editor's height in pixels
    bool isStandalone = false;
    bool toneAirOpen = false;
    bool spaceFxOpen = false;
    bool showInputMeter = true;
    bool showOutputMeter = true;
    ChildSet missingKnobs;  // factory knobs that were not built; only kFactoryKnobs are looked at
  };

  /** What the layout does to one child. An unset `bounds` leaves the child's area as it is (a
      control of a closed page keeps its last area; a missing knob or a transport control that a
      plug-in editor never adds is not touched); an unset `visible` leaves its visibility alone. */
  struct Placement {
    std::optional<juce::Rectangle<int>> bounds;
    std::optional<bool> visible;
  };

  /** The rectangles the faceplate painter and the live overlay draw from, named after the
      editor's members that record them. */
  struct Areas {
    juce::Rectangle<int> transportArea;  // empty in a plug-in host
    juce::Rectangle<int> topBarArea;
    juce::Rectangle<int> badgeArea;
    juce::Rectangle<int> controlStripArea;
    juce::Rectangle<int> mainArea;
    juce::Rectangle<int> titleArea;
    juce::Rectangle<int> leftKnobColumn;
    juce::Rectangle<int> rightKnobColumn;
    juce::Rectangle<int> displayWell;
    juce::Rectangle<int> middleStrip;
    juce::Rectangle<int> captureWell;
    juce::Rectangle<int> premixWell;
    juce::Rectangle<int> protectWell;
    juce::Rectangle<int> liveReadoutArea;
  };

  /** Each area with its name, for dumps and lookups by name. */
  static constexpr std::array<std::pair<std::string_view, juce::Rectangle<int> Areas::*>, 14> kAreaNames{{
      {"transportArea", &Areas::transportArea},
      {"topBarArea", &Areas::topBarArea},
      {"badgeArea", &Areas::badgeArea},
      {"controlStripArea", &Areas::controlStripArea},
      {"mainArea", &Areas::mainArea},
      {"titleArea", &Areas::titleArea},
      {"leftKnobColumn", &Areas::leftKnobColumn},
      {"rightKnobColumn", &Areas::rightKnobColumn},
      {"displayWell", &Areas::displayWell},
      {"middleStrip", &Areas::middleStrip},
      {"captureWell", &Areas::captureWell},
      {"premixWell", &Areas::premixWell},
      {"protectWell", &Areas::protectWell},
      {"liveReadoutArea", &Areas::liveReadoutArea},
  }};

  /** The layout for `input`. Sizes below the smallest window still give no negative width or
      height anywhere. */
  [[nodiscard]] static EditorLayout compute(const Input& input);

  /** The member name of a child, e.g. "settingsButton". */
  [[nodiscard]] static std::string_view nameOf(Child child) noexcept;

  [[nodiscard]] const Placement& operator[](Child child) const noexcept {
    return placements[static_cast<std::size_t>(child)];
  }

  /** One entry per child, indexed by `Child`, which is also the order of application. */
  std::array<Placement, kChildCount> placements;
  Areas areas;
};

}  // namespace corvane::editor
