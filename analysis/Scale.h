#pragma once

#include <array>
#include <cstdint>

namespace corvane::dsp {

/** Scale kinds; the values are the indexes of the `scale` parameter's choices. */
enum class ScaleKind : std::int32_t {
  Chromatic = 0,
  Major = 1,
  NaturalMinor = 2,
  HarmonicMinor = 3,
  MelodicMinor = 4,
  MajorPentatonic = 5,
  MinorPentatonic = 6,
  Custom = 7,
};

/** A key root (0 = C … 11 = B) with a scale kind, held as a mask over the twelve absolute pitch
    classes. A plain value type: copying it never allocates. */
class Scale {
 public:
  /** C chromatic: every pitch class is in the scale. */
  Scale() noexcept;

  /** Starts from an empty mask, then applies `set`; so `Scale(r, Custom)` holds only the root. */
  Scale(int root, ScaleKind kind) noexcept;

  /** Stores the root brought into 0…11 and the kind; marks the kind's intervals above the root. A
      custom kind keeps the mask and adds the root (so repeated calls build a custom set); an
      unknown kind leaves the mask untouched. */
  void set(int root, ScaleKind kind) noexcept;

  /** Whether the pitch class (any integer, taken modulo 12) is in the scale. */
  [[nodiscard]] bool containsPitchClass(int pitchClass) const noexcept;

  /** The in-scale whole MIDI note nearest to a fractional one, searched two octaves either way;
      ties go to the lower note. Non-finite input gives root + 60; an empty mask returns the input. */
  [[nodiscard]] double nearestMidiNote(double midi) const noexcept;

  [[nodiscard]] int root() const noexcept { return root_; }
  [[nodiscard]] ScaleKind kind() const noexcept { return kind_; }

 private:
  std::int32_t root_ = 0;
  ScaleKind kind_ = ScaleKind::Chromatic;
  std::array<bool, 12> mask_{};
};

}  // namespace corvane::dsp
