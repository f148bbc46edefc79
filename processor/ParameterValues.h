#pragma once
// The processor's parameters as every thread reads them: through the value pointers that the
// parameter tree hands out once, at construction. Reading costs an index and an atomic load, so the
// audio thread reads here every block without allocating, locking or searching.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "processor/ParameterIds.h"

class ParameterValues {
 public:
  /** Keeps the value pointer of one parameter. */
  void bind(ParameterId id, std::atomic<float>* value) noexcept { values_[parameterIndex(id)] = value; }

  /** The value pointer of a parameter; null only before `bind`. */
  [[nodiscard]] std::atomic<float>* pointer(ParameterId id) const noexcept { return values_[parameterIndex(id)]; }

  /** The plain value (the choice index, 0 or 1 for a switch); 0 before `bind`. */
  [[nodiscard]] float value(ParameterId id) const noexcept {
    const auto* v = pointer(id);
    return v != nullptr ? v->load() : 0.0f;
  }

  /** A switch: on from 0.5 up. */
  [[nodiscard]] bool on(ParameterId id) const noexcept { return value(id) >= 0.5f; }

  /** A choice as its rounded index; `fallback` for a value that is not a number. */
  [[nodiscard]] int choice(ParameterId id, int fallback = 0) const noexcept {
    const float v = value(id);
    return std::isfinite(v) ? static_cast<int>(std::lround(v)) : fallback;
  }

  /** An amount dial (0…100) as a stage's strength 0…1. */
  [[nodiscard]] double dial(ParameterId id) const noexcept { return dialStrength(value(id)); }

  /** The dials reach full strength at 70: their travel above adds nothing. */
  [[nodiscard]] static double dialStrength(double value) noexcept {
    return std::clamp(std::min(value, kFullStrengthAt) / kFullStrengthAt, 0.0, 1.0);
  }

  // The pointers in host order, for code that walks every parameter.
  [[nodiscard]] std::atomic<float>* operator[](std::size_t index) const noexcept { return values_[index]; }
  [[nodiscard]] auto begin() const noexcept { return values_.begin(); }
  [[nodiscard]] auto end() const noexcept { return values_.end(); }

 private:
  static constexpr double kFullStrengthAt = 70.0;
  std::array<std::atomic<float>*, kParameterCount> values_{};
};
