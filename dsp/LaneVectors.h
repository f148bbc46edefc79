#pragma once

// Vectors of doubles for the stages that run several bands or probes side by side, one per lane
// (GCC/Clang vector extension): every lane does the same IEEE arithmetic as the one-at-a-time
// form, so the lanes' results are bit for bit those of the scalar code. Two lanes are baseline
// x86-64 (SSE2); four lanes are for kernels compiled with target("avx2") and chosen at run time
// (dsp/CpuFeatures.h). The helpers take vectors by reference and are always inlined: a wide vector
// passed by value to code compiled for the baseline would change the calling convention.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/DspConventions.h"

namespace corvane::dsp::lanes {

using Lanes2 = double __attribute__((vector_size(16)));
using Lanes4 = double __attribute__((vector_size(32)));

/** A single lane: the tail of a span that whole vectors do not fill, through the same kernel. */
using Lanes1 = double __attribute__((vector_size(8)));

/** Vectors of floats, for kernels whose samples stay in float (a transform's butterflies): as many
    lanes as Lanes2 and Lanes4 hold, and the eight that fill a 256-bit register. */
using Floats2 = float __attribute__((vector_size(8)));
using Floats4 = float __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));

template <typename V>
inline constexpr std::size_t kWidth = sizeof(V) / sizeof(double);

/** What comparing two V's gives: per lane, every bit set where the comparison holds. */
template <typename V>
using LaneMask = decltype(V{} < V{});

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

/** The one-value form of `flushBelow`, for a section that runs a single channel: a branch almost
    never taken, cheaper than a select in a loop that flushes at every step. */
[[gnu::always_inline]] inline void flushBelow(double& s, double floor) noexcept {
  if (std::abs(s) < floor) [[unlikely]]
    s = 0.0;
}

/** One step of a band-pass section (b1 = 0, b2 = -b0) on input x: y = b0·x + s1,
    s1 = s2 - a1·y, s2 = -b0·x - a2·y, the states left unflushed. */
template <typename V>
[[gnu::always_inline]] inline void bandPassStepUnflushed(const V& b0, const V& a1, const V& a2, double x, V& s1, V& s2,
                                                         V& y) noexcept {
  V in;
  broadcastInto(in, x);
  const V forward = b0 * in;  // (-b0)·x is -(b0·x) exactly
  y = forward + s1;
  s1 = s2 - a1 * y;
  s2 = -forward - a2 * y;
}

/** `bandPassStepUnflushed`, then each state flushed below `floor`. */
template <typename V>
[[gnu::always_inline]] inline void bandPassStep(const V& b0, const V& a1, const V& a2, double x, V& s1, V& s2, V& y,
                                                double floor) noexcept {
  bandPassStepUnflushed(b0, a1, a2, x, s1, s2, y);
  flushBelow(s1, floor);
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

/** Whether any lane of a comparison's result is set. */
template <typename M>
[[gnu::always_inline]] inline bool anyLane(const M& m) noexcept {
  auto folded = m[0];
  for (std::size_t l = 1; l < sizeof(M) / sizeof(folded); ++l) folded |= m[l];
  return folded != 0;
}

/** Band-pass sections (b1 = 0, b2 = -b0) side by side, one per lane, as a structure of arrays: each
    lane's design, the states of a first and a second section in series with that design, and the
    running sum of its squared output. N is a multiple of four, so both vector widths cover it. */
template <std::size_t N>
struct BandPassBank {
  static_assert(N % 4 == 0);
  alignas(32) std::array<double, N> b0{}, a1{}, a2{};
  alignas(32) std::array<double, N> s1{}, s2{}, t1{}, t2{};  // first section's states, then the second's
  alignas(32) std::array<double, N> energy{};

  /** Gives one lane its design. */
  void setLane(std::size_t lane, double laneB0, double laneA1, double laneA2) noexcept {
    b0[lane] = laneB0;
    a1[lane] = laneA1;
    a2[lane] = laneA2;
  }
  void resetStates() noexcept {
    s1.fill(0.0);
    s2.fill(0.0);
    t1.fill(0.0);
    t2.fill(0.0);
  }
};

/** One unflushed step of a band-pass section (b1 = 0, b2 = -b0) on a vector of inputs, with the
    arithmetic of the scalar section: y = b0·x + s1, s1 = s2 - a1·y, s2 = -(b0·x) - a2·y. */
template <typename V>
[[gnu::always_inline]] inline void bandPassLanes(const V& b0, const V& a1, const V& a2, const V& x, V& s1, V& s2,
                                                 V& y) noexcept {
  const V forward = b0 * x;
  y = forward + s1;
  s1 = s2 - a1 * y;
  s2 = -forward - a2 * y;
}

/** How a bank runs: one section or two in series; how many input channels its lanes take in turn
    (lane l reads channel l % Channels of each sample's group of values); whether each lane's output
    is kept (sample by sample, the bank's N lanes a row). */
template <bool TwoSections, std::size_t Channels, bool KeepOutputs = false>
struct BankRun {
  static constexpr bool kTwoSections = TwoSections;
  static constexpr std::size_t kChannels = Channels;
  static constexpr bool kKeepOutputs = KeepOutputs;
};

/** Runs `Group` vectors of a bank's lanes, from lane `first`, over `frames` samples of `input`
    (Run::kChannels values a sample), adding each lane's squared output to its sum and, when the
    run keeps them, writing the outputs to `outputs`. The group's states stay in registers for the
    whole run and its lanes' recursions hide each other's latency; each lane computes exactly what
    one scalar section (or two) would. */
template <typename V, std::size_t Group, class Run, std::size_t N>
[[gnu::always_inline]] inline void bandPassEnergies(BandPassBank<N>& bank, std::size_t first, const double* input,
                                                    std::size_t frames, double* outputs) noexcept {
  constexpr std::size_t W = kWidth<V>;
  constexpr std::size_t Channels = Run::kChannels;
  static_assert(W % Channels == 0, "a vector holds whole groups of channels");
  V b0[Group], a1[Group], a2[Group], s1[Group], s2[Group], t1[Group], t2[Group], energy[Group];
#pragma GCC unroll 8
  for (std::size_t g = 0; g < Group; ++g) {
    const std::size_t at = first + g * W;
    loadInto(b0[g], &bank.b0[at]);
    loadInto(a1[g], &bank.a1[at]);
    loadInto(a2[g], &bank.a2[at]);
    loadInto(s1[g], &bank.s1[at]);
    loadInto(s2[g], &bank.s2[at]);
    loadInto(t1[g], &bank.t1[at]);
    loadInto(t2[g], &bank.t2[at]);
    loadInto(energy[g], &bank.energy[at]);
  }
  for (std::size_t k = 0; k < frames; ++k) {
    V x;
#pragma GCC unroll 8
    for (std::size_t l = 0; l < W; ++l) x[l] = input[Channels * k + l % Channels];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < Group; ++g) {
      V y;
      bandPassLanes(b0[g], a1[g], a2[g], x, s1[g], s2[g], y);
      if constexpr (Run::kTwoSections) {
        const V once = y;
        bandPassLanes(b0[g], a1[g], a2[g], once, t1[g], t2[g], y);
      }
      energy[g] += y * y;
      if constexpr (Run::kKeepOutputs) storeFrom(outputs + k * N + first + g * W, y);
    }
  }
#pragma GCC unroll 8
  for (std::size_t g = 0; g < Group; ++g) {
    const std::size_t at = first + g * W;
    storeFrom(&bank.s1[at], s1[g]);
    storeFrom(&bank.s2[at], s2[g]);
    storeFrom(&bank.t1[at], t1[g]);
    storeFrom(&bank.t2[at], t2[g]);
    storeFrom(&bank.energy[at], energy[g]);
  }
}

/** Runs `bandPassEnergies` over a bank's first `Lanes` lanes (rounded up to whole vectors), at most
    three vectors at a time so that a group's states fit the registers. */
template <typename V, class Run, std::size_t Lanes, std::size_t First = 0, std::size_t N>
[[gnu::always_inline]] inline void bandPassEnergiesOver(BandPassBank<N>& bank, const double* input, std::size_t frames,
                                                        double* outputs = nullptr) noexcept {
  constexpr std::size_t W = kWidth<V>;
  if constexpr (First < Lanes) {
    constexpr std::size_t left = (Lanes - First + W - 1) / W;
    constexpr std::size_t group = left < 3 ? left : 3;
    static_assert(First + group * W <= N, "the bank holds every lane a vector touches");
    bandPassEnergies<V, group, Run>(bank, First, input, frames, outputs);
    bandPassEnergiesOver<V, Run, Lanes, First + group * W>(bank, input, frames, outputs);
  }
}

/** Each lane's square root, correctly rounded as `std::sqrt` gives it (two lanes per SSE2
    instruction, so the helper serves both widths without a wider target). */
template <typename V>
[[gnu::always_inline]] inline void sqrtInto(V& r, const V& v) noexcept {
  for (std::size_t l = 0; l < kWidth<V>; l += 2) {
#if defined(__SSE2__)
    const __m128d root = _mm_sqrt_pd(_mm_set_pd(v[l + 1], v[l]));
    r[l] = root[0];
    r[l + 1] = root[1];
#else
    r[l] = __builtin_sqrt(v[l]);
    r[l + 1] = __builtin_sqrt(v[l + 1]);
#endif
  }
}

/** `a > b ? a : b` and `a < b ? a : b` per lane in one instruction each (maxpd and minpd select
    exactly so, NaN and signed zeros included), where the compare-and-select forms take two or
    three. The four-lane forms, for AVX2, are in dsp/VectorDispatch.h. */
[[gnu::always_inline]] inline void largerInto(Lanes2& out, const Lanes2& a, const Lanes2& b) noexcept {
#if defined(__SSE2__)
  out = (Lanes2)_mm_max_pd((__m128d)a, (__m128d)b);
#else
  out = a > b ? a : b;
#endif
}
[[gnu::always_inline]] inline void smallerInto(Lanes2& out, const Lanes2& a, const Lanes2& b) noexcept {
#if defined(__SSE2__)
  out = (Lanes2)_mm_min_pd((__m128d)a, (__m128d)b);
#else
  out = a < b ? a : b;
#endif
}

/** The lanes moved up by one place: out[0] = carry's last lane, out[l] = v[l - 1]. A chain of
    sections, one per lane, hands each lane's output to the next this way. */
template <typename V>
[[gnu::always_inline]] inline void shiftUpInto(V& out, const V& carry, const V& v) noexcept {
  static_assert(kWidth<V> == 2 || kWidth<V> == 4);
  if constexpr (kWidth<V> == 4)
    out = __builtin_shufflevector(carry, v, 3, 4, 5, 6);
  else
    out = __builtin_shufflevector(carry, v, 1, 2);
}

/** Each lane's magnitude: the sign bit cleared, as `std::abs` gives it. */
template <typename V>
[[gnu::always_inline]] inline void magnitudeInto(V& m, const V& v) noexcept {
  using Bits = decltype(v < 0.0);
  Bits signless;
  for (std::size_t l = 0; l < kWidth<V>; ++l) signless[l] = 0x7fffffffffffffffLL;
  m = (V)((Bits)v & signless);
}

/** `std::clamp(v, -limit, limit)` per lane (NaN passing through). */
template <typename V>
[[gnu::always_inline]] inline void clampSymmetric(V& v, double limit) noexcept {
  V hi, lo;
  broadcastInto(hi, limit);
  broadcastInto(lo, -limit);
  v = v < lo ? lo : (hi < v ? hi : v);
}

/** One guarded step of a transposed-direct-form-II section on finite input x, per lane as
    `Biquad::processGuarded`: y = b0·x + s1, s1 = b1·x - a1·y + s2, s2 = b2·x - a2·y; a lane whose
    output or new states are not finite restarts from silence and gives 0, otherwise the states and
    the output are clamped to ±limit. */
template <typename V>
[[gnu::always_inline]] inline void guardedSectionStep(const V& b0, const V& b1, const V& b2, const V& a1, const V& a2,
                                                      const V& x, V& s1, V& s2, V& y, double limit) noexcept {
  V out = b0 * x + s1;
  V n1 = b1 * x - a1 * out + s2;
  V n2 = b2 * x - a2 * out;
  // v - v is 0 exactly when v is finite (infinities and NaN give NaN).
  const auto finite = (out - out == 0.0) & (n1 - n1 == 0.0) & (n2 - n2 == 0.0);
  clampSymmetric(out, limit);
  clampSymmetric(n1, limit);
  clampSymmetric(n2, limit);
  const V zero{};
  y = finite ? out : zero;
  s1 = finite ? n1 : zero;
  s2 = finite ? n2 : zero;
}

/** One step of a full section in transposed direct form II with the arithmetic of
    `Biquad::processFlushed` per lane: y = b0·x + s1, s1 = b1·x - a1·y + s2, s2 = b2·x - a2·y, each
    new state flushed below `floor`. V is a vector or a single double; C a coefficient shared by the
    lanes (double) or one per lane (V). y may be x. */
template <typename C, typename V>
[[gnu::always_inline]] inline void flushedSectionStep(const C& b0, const C& b1, const C& b2, const C& a1, const C& a2,
                                                      const V& x, V& s1, V& s2, V& y, double floor) noexcept {
  const V out = b0 * x + s1;
  V n1 = b1 * x - a1 * out + s2;
  V n2 = b2 * x - a2 * out;
  flushBelow(n1, floor);
  flushBelow(n2, floor);
  s1 = n1;
  s2 = n2;
  y = out;
}

/** A transposed-direct-form-II section's coefficients, one section per lane, and its states. */
template <typename V>
struct SectionLanes {
  V b0{}, b1{}, b2{}, a1{}, a2{};
  V s1{}, s2{};
};

/** Two channels' runs of N sections (each a `Biquad`, or anything with its coefficients `c` and
    states `s1`, `s2`) as two-lane sections, one channel per lane: `runOf(k)` gives channel k's run.
    A mono run (`stereo` false) takes channel 0's coefficients in both lanes and starts the second
    lane from silence, so that lane's state is never anyone's. */
template <std::size_t N, typename RunOf>
[[gnu::always_inline]] inline std::array<SectionLanes<Lanes2>, N> channelSections(bool stereo, RunOf&& runOf) noexcept {
  std::array<SectionLanes<Lanes2>, N> lanes;
  for (std::size_t j = 0; j < N; ++j) {
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& section = runOf(stereo ? k : 0)[j];
      const bool kept = stereo || k == 0;
      lanes[j].b0[k] = section.c.b0;
      lanes[j].b1[k] = section.c.b1;
      lanes[j].b2[k] = section.c.b2;
      lanes[j].a1[k] = section.c.a1;
      lanes[j].a2[k] = section.c.a2;
      lanes[j].s1[k] = kept ? section.s1 : 0.0;
      lanes[j].s2[k] = kept ? section.s2 : 0.0;
    }
  }
  return lanes;
}

/** Hands the states of `channelSections` back to the first `channels` channels' runs. */
template <std::size_t N, typename RunOf>
[[gnu::always_inline]] inline void keepChannelStates(const std::array<SectionLanes<Lanes2>, N>& lanes,
                                                     std::size_t channels, RunOf&& runOf) noexcept {
  for (std::size_t k = 0; k < channels; ++k) {
    auto& run = runOf(k);
    for (std::size_t j = 0; j < N; ++j) {
      run[j].s1 = lanes[j].s1[k];
      run[j].s2 = lanes[j].s2[k];
    }
  }
}

/** Sets `bad` in every lane where |v| is over `limit` or v is not finite. */
template <typename V, typename Mask>
[[gnu::always_inline]] inline void markOutside(Mask& bad, const V& v, double limit) noexcept {
  V lo, hi;
  broadcastInto(hi, limit);
  broadcastInto(lo, -limit);
  bad |= ~((lo <= v) & (v <= hi));
}

/** Two sections in cascade (`first` feeding `second`) over frames x[0 … count - 1] of finite
    inputs, y[n] the second's outputs, each step exactly `guardedSectionStep` with ±limit. The plain
    recursion runs first, its states and outputs watched on the side, so the guards stay out of
    the recursion's chain; only when something left ±limit or stopped being finite does the run go
    again from the saved states with the guards, step by step. */
template <typename V>
[[gnu::always_inline]] inline void guardedCascade(SectionLanes<V>& first, SectionLanes<V>& second, const V* x, V* y,
                                                  std::size_t count, double limit) noexcept {
  const SectionLanes<V> savedFirst = first, savedSecond = second;
  using Mask = decltype(x[0] < x[0]);
  Mask bad{};
  V f1 = first.s1, f2 = first.s2, g1 = second.s1, g2 = second.s2;
  for (std::size_t n = 0; n < count; ++n) {
    const V in = x[n];
    const V mid = first.b0 * in + f1;
    f1 = first.b1 * in - first.a1 * mid + f2;
    f2 = first.b2 * in - first.a2 * mid;
    const V out = second.b0 * mid + g1;
    g1 = second.b1 * mid - second.a1 * out + g2;
    g2 = second.b2 * mid - second.a2 * out;
    markOutside(bad, mid, limit);
    markOutside(bad, f1, limit);
    markOutside(bad, f2, limit);
    markOutside(bad, out, limit);
    markOutside(bad, g1, limit);
    markOutside(bad, g2, limit);
    y[n] = out;
  }
  bool anyBad = false;
  for (std::size_t l = 0; l < kWidth<V>; ++l) anyBad = anyBad || bad[l] != 0;
  if (!anyBad) {
    first.s1 = f1;
    first.s2 = f2;
    second.s1 = g1;
    second.s2 = g2;
    return;
  }
  first = savedFirst;
  second = savedSecond;
  for (std::size_t n = 0; n < count; ++n) {
    V mid;
    guardedSectionStep(first.b0, first.b1, first.b2, first.a1, first.a2, x[n], first.s1, first.s2, mid, limit);
    guardedSectionStep(second.b0, second.b1, second.b2, second.a1, second.a2, mid, second.s1, second.s2, y[n], limit);
  }
}

/** N sections in series (`sections[0]` feeding `sections[1]`, …) over frames x[0 … count - 1], y[n]
    the last one's outputs, each step exactly `guardedSectionStep` with ±limit, and so
    `Biquad::processGuarded` (a non-finite input makes the output non-finite, which restarts the
    lane from silence as its own check of the input would). The plain recursion runs first, its
    states and outputs watched on the side, so the guards stay out of the recursions' chains; only
    when something left ±limit or stopped being finite does the run go again from the saved states
    with the guards, step by step. */
template <std::size_t N, typename V>
[[gnu::always_inline]] inline void guardedSeries(SectionLanes<V>* sections, const V* x, V* y, std::size_t count,
                                                 double limit) noexcept {
  std::array<SectionLanes<V>, N> saved;
  for (std::size_t j = 0; j < N; ++j) saved[j] = sections[j];
  using Mask = decltype(x[0] < x[0]);
  Mask bad{};
  for (std::size_t n = 0; n < count; ++n) {
    V v = x[n];
    for (std::size_t j = 0; j < N; ++j) {
      SectionLanes<V>& q = sections[j];
      const V in = v;
      v = q.b0 * in + q.s1;
      q.s1 = q.b1 * in - q.a1 * v + q.s2;
      q.s2 = q.b2 * in - q.a2 * v;
      markOutside(bad, v, limit);
      markOutside(bad, q.s1, limit);
      markOutside(bad, q.s2, limit);
    }
    y[n] = v;
  }
  if (!anyLane(bad)) return;
  for (std::size_t j = 0; j < N; ++j) sections[j] = saved[j];
  for (std::size_t n = 0; n < count; ++n) {
    V v = x[n];
    for (std::size_t j = 0; j < N; ++j) {
      SectionLanes<V>& q = sections[j];
      const V in = v;
      guardedSectionStep(q.b0, q.b1, q.b2, q.a1, q.a2, in, q.s1, q.s2, v, limit);
    }
    y[n] = v;
  }
}

/** Two plain sections in cascade (`first` feeding `second`) over frames x[0 … count - 1], each
    state flushed to 0 below `floor` after every step as `Biquad::processFlushed`, y[n] the second's
    outputs. False when some lane's output or state stopped being finite: the caller then runs the
    frames again its own guarded way from the states it kept (the sections' states here are left
    as they came out). */
template <typename V>
[[gnu::always_inline]] inline bool flushedCascade(SectionLanes<V>& first, SectionLanes<V>& second, const V* x, V* y,
                                                  std::size_t count, double floor) noexcept {
  V f1 = first.s1, f2 = first.s2, g1 = second.s1, g2 = second.s2;
  V watch{};  // stays 0 while everything is finite (v - v is NaN for infinities and NaN)
  for (std::size_t n = 0; n < count; ++n) {
    V mid, out;
    flushedSectionStep(first.b0, first.b1, first.b2, first.a1, first.a2, x[n], f1, f2, mid, floor);
    flushedSectionStep(second.b0, second.b1, second.b2, second.a1, second.a2, mid, g1, g2, out, floor);
    watch += (mid - mid) + (f1 - f1) + (f2 - f2) + (out - out) + (g1 - g1) + (g2 - g2);
    y[n] = out;
  }
  first.s1 = f1;
  first.s2 = f2;
  second.s1 = g1;
  second.s2 = g2;
  bool finite = true;
  for (std::size_t l = 0; l < kWidth<V>; ++l) finite = finite && watch[l] == 0.0;
  return finite;
}

/** Runs `cascade(first, second, x, y, count)` of two-lane sections over the lower and then the upper
    lane pair of four-lane sections and frames, through the scratch `xHalf` and `yHalf` (count
    each): the form for processors without 256-bit vectors, where a four-lane vector is lowered
    lane by lane. Each lane's arithmetic is the four-lane form's. True when both halves are. */
template <class Cascade>
[[gnu::always_inline]] inline bool byLanePairs(SectionLanes<Lanes4>& first, SectionLanes<Lanes4>& second,
                                               const Lanes4* x, Lanes4* y, std::size_t count, Lanes2* xHalf,
                                               Lanes2* yHalf, Cascade&& cascade) noexcept {
  bool result = true;
  for (std::size_t pair = 0; pair < 4; pair += 2) {
    const auto half = [pair](const Lanes4& v) { return Lanes2{v[pair], v[pair + 1]}; };
    const auto split = [&](const SectionLanes<Lanes4>& s) {
      return SectionLanes<Lanes2>{half(s.b0), half(s.b1), half(s.b2), half(s.a1), half(s.a2), half(s.s1), half(s.s2)};
    };
    SectionLanes<Lanes2> a = split(first), b = split(second);
    for (std::size_t n = 0; n < count; ++n) xHalf[n] = half(x[n]);
    result = cascade(a, b, xHalf, yHalf, count) && result;
    for (std::size_t n = 0; n < count; ++n) {
      y[n][pair] = yHalf[n][0];
      y[n][pair + 1] = yHalf[n][1];
    }
    for (std::size_t l = 0; l < 2; ++l) {
      first.s1[pair + l] = a.s1[l];
      first.s2[pair + l] = a.s2[l];
      second.s1[pair + l] = b.s1[l];
      second.s2[pair + l] = b.s2[l];
    }
  }
  return result;
}

/** Runs `cascade(first, second, x, y, count)` over four-lane sections at a kernel's width V: at
    four lanes as they are, at two lane pair by lane pair through `byLanePairs`, with scratch for
    up to `MaxCount` frames. The result is `cascade`'s (both halves' at two lanes). */
template <typename V, std::size_t MaxCount, class Cascade>
[[gnu::always_inline]] inline bool fourLaneCascade(SectionLanes<Lanes4>& first, SectionLanes<Lanes4>& second,
                                                   const Lanes4* x, Lanes4* y, std::size_t count,
                                                   Cascade&& cascade) noexcept {
  if constexpr (kWidth<V> == 4) {
    return cascade(first, second, x, y, count);
  } else {
    std::array<Lanes2, MaxCount> xHalf, yHalf;
    return byLanePairs(first, second, x, y, count, xHalf.data(), yHalf.data(), cascade);
  }
}

// ---- Sections that keep their states from one call to the next ----------------------------------
// The stages that step a band's mid and side (or left and right, or two bands of one signal) through
// a section sample by sample hold it as one of these. Each lane computes exactly what the scalar
// `Biquad` would, so the lanes change the speed only.

/** A measuring band-pass section (b1 = 0, b2 = -b0: two multiplications drop out; the arithmetic is
    otherwise that of `Biquad::process`). T is the sample type (double, or Lanes2); C the
    coefficient type (double, shared by the lanes, or Lanes2, one per lane). */
template <typename T, typename C = double>
struct BandPassSection {
  C b0{}, a1{}, a2{};
  T s1{}, s2{};

  /** The same design for every lane. */
  void setCoefficients(const BiquadCoefficients& c) noexcept {
    b0 = C{} + c.b0;
    a1 = C{} + c.a1;
    a2 = C{} + c.a2;
  }
  /** One lane's design (0 or 1), when each lane has its own. */
  void setLaneCoefficients(int lane, const BiquadCoefficients& c) noexcept requires std::is_same_v<C, Lanes2> {
    const auto place = [lane](Lanes2 v, double x) { return lane == 0 ? Lanes2{x, v[1]} : Lanes2{v[0], x}; };
    b0 = place(b0, c.b0);
    a1 = place(a1, c.a1);
    a2 = place(a2, c.a2);
  }
  void reset() noexcept { s1 = s2 = T{}; }
  T process(T x) noexcept {
    T y;
    if constexpr (std::is_same_v<C, T>) {
      bandPassLanes(b0, a1, a2, x, s1, s2, y);
    } else {
      // A shared design meets the lanes as `b0 * x` would meet them: each coefficient in every lane.
      T laneB0, laneA1, laneA2;
      broadcastInto(laneB0, b0);
      broadcastInto(laneA1, a1);
      broadcastInto(laneA2, a2);
      bandPassLanes(laneB0, laneA1, laneA2, x, s1, s2, y);
    }
    return y;
  }
  /** `process` with each state set to 0 below `floor` in magnitude. */
  T processFlushed(T x, double floor) noexcept {
    const T y = process(x);
    flushBelow(s1, floor);
    flushBelow(s2, floor);
    return y;
  }
};

/** A full section running two lanes (left and right) through the same design, with the arithmetic
    of `Biquad::processFlushed` in each lane. */
struct StereoBiquad {
  BiquadCoefficients c;
  Lanes2 s1{}, s2{};

  void reset() noexcept { s1 = s2 = Lanes2{}; }
  Lanes2 processFlushed(Lanes2 x, double floor) noexcept {
    Lanes2 y;
    flushedSectionStep(c.b0, c.b1, c.b2, c.a1, c.a2, x, s1, s2, y, floor);
    return y;
  }
};

/** A full section running two lanes, each through its own design (two bands of one signal side by
    side), with the arithmetic of `Biquad::processFlushed` in each lane. */
struct PairedBiquad : SectionLanes<Lanes2> {
  /** Gives one lane (0 or 1) its design. */
  void setLaneCoefficients(int lane, const BiquadCoefficients& c) noexcept {
    const auto k = lane == 0 ? 0 : 1;
    b0[k] = c.b0;
    b1[k] = c.b1;
    b2[k] = c.b2;
    a1[k] = c.a1;
    a2[k] = c.a2;
  }
  /** One lane's design. */
  [[nodiscard]] BiquadCoefficients laneCoefficients(int lane) const noexcept {
    const auto k = lane == 0 ? 0 : 1;
    return {b0[k], b1[k], b2[k], a1[k], a2[k]};
  }
  void reset() noexcept { s1 = s2 = Lanes2{}; }
  Lanes2 processFlushed(Lanes2 x, double floor) noexcept {
    Lanes2 y;
    flushedSectionStep(b0, b1, b2, a1, a2, x, s1, s2, y, floor);
    return y;
  }
};

}  // namespace corvane::dsp::lanes
