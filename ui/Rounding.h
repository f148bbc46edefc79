#pragma once
// "Nearest" as the interface uses it everywhere: halves go to the even neighbour (the default
// floating-point rounding mode), so 0.5 and 2.5 round down and 1.5 rounds up.
#include <cmath>

namespace corvane::ui {

/** The nearest integer to `value` as a double, halves to even. */
[[nodiscard]] inline double nearest(double value) noexcept { return std::nearbyint(value); }

/** The nearest integer to `value`, halves to even; the value must lie within int's range. */
[[nodiscard]] inline int nearestInt(double value) noexcept { return static_cast<int>(std::nearbyint(value)); }

}  // namespace corvane::ui
