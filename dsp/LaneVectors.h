#pragma once

// Vectors of doubles for the stages that run several bands or probes side by side, one per lane
// (GCC/Clang vector extension): every lane does the same IEEE arithmetic as the one-at-a-time
// form, so the lanes' results are bit for bit those of the scalar code. Two lanes are baseline
// x86-64 (SSE2); four lanes are for kernels compiled with target("avx2") and chosen at run time
// (dsp/CpuFeatures.h). The helpers take vectors by reference and are always inlined: a wide vector
// passed by value to code compiled for the baseline would change the calling convention.

#include <cstddef>
#include <cstring>

namespace corvane::dsp::lanes {

using Lanes2 = double __attribute__((vector_size(16)));
using Lanes4 = double __attribute__((vector_size(32)));

/** A single lane: the tail of a span that whole vectors do not fill, through the same kernel. */
using Lanes1 = double __attribute__((vector_size(8)));

template <typename V>
inline constexpr std::size_t kWidth = sizeof(V) / sizeof(double);

/** `body.template operator()<V>(i)` at each whole vector of [0, count), then `<Lanes1>` at each
    index left over, so every index passes one kernel written once for any width. */
template <typename V, typename Body>
[[gnu::always_inline]] inline void forEachVector(std::size_t count, Body&& body) noexcept {
  std::size_t i = 0;
  for (; i + kWidth<V> <= count; i += kWidth<V>) body.template operator()<V>(i);
  for (; i < count; ++i) body.template operator()<Lanes1>(i);
}

/** Unaligned load and store of a whole vector (of doubles or floats) at `at`. */
template <typename V, typename T>
[[gnu::always_inline]] inline void loadInto(V& v, const T* at) noexcept {
  std::memcpy(&v, at, sizeof v);
}

template <typename V, typename T>
[[gnu::always_inline]] inline void storeFrom(T* at, const V& v) noexcept {
  std::memcpy(at, &v, sizeof v);
}

template <typename V>
[[gnu::always_inline]] inline void broadcastInto(V& v, double x) noexcept {
  for (std::size_t l = 0; l < kWidth<V>; ++l) v[l] = x;
}

/** A section state below `floor` in magnitude becomes 0 (NaN stays), as `std::abs(s) < floor ? 0 : s`. */
template <typename V>
[[gnu::always_inline]] inline void flushBelow(V& s, double floor) noexcept {
  // The magnitude by clearing the sign bit: one instruction instead of a compare and a blend.
  using Bits = decltype(s < 0.0);
  Bits signless;
  for (std::size_t l = 0; l < kWidth<V>; ++l) signless[l] = 0x7fffffffffffffffLL;
  const V magnitude = (V)((Bits)s & signless);
  s = magnitude < floor ? V{} : s;
}

/** One step of a band-pass section (b1 = 0, b2 = -b0) on input x: y = b0·x + s1,
    s1 = s2 - a1·y, s2 = -b0·x - a2·y, each state flushed below `floor`. */
template <typename V>
[[gnu::always_inline]] inline void bandPassStep(const V& b0, const V& a1, const V& a2, double x, V& s1, V& s2, V& y,
                                                double floor) noexcept {
  V in;
  broadcastInto(in, x);
  const V forward = b0 * in;  // (-b0)·x is -(b0·x) exactly
  y = forward + s1;
  s1 = s2 - a1 * y;
  flushBelow(s1, floor);
  s2 = -forward - a2 * y;
  flushBelow(s2, floor);
}

/** `std::clamp(v, 0.0, 1.0)` per lane, NaN passing through as there. */
template <typename V>
[[gnu::always_inline]] inline void clampUnit(V& v) noexcept {
  const V zero{};
  V one;
  broadcastInto(one, 1.0);
  v = v < 0.0 ? zero : (1.0 < v ? one : v);
}

}  // namespace corvane::dsp::lanes
