#include "analysis/LagSums.h"

#include <algorithm>
#include <cstring>

#include "dsp/LaneVectors.h"

namespace corvane::analysis::lagsums {

namespace {

using dsp::lanes::Lanes1;
using dsp::lanes::Lanes2;
using dsp::lanes::loadInto;

/** Lags a difference-sum kernel of width V sums at once: the baseline keeps its one-lag form (two
    lanes over the terms of one lag), the wider builds take a lag per lane. */
template <typename V>
inline constexpr std::uint64_t kLagsPerStep = dsp::lanes::kWidth<V> == 2 ? 1 : dsp::lanes::kWidth<V>;

/** The difference sums at `lags` neighbouring shifts, a shift per vector lane: lane l pairs a[i]
    with b[l + i], so one broadcast and one contiguous load serve every lane. The eight partial sums
    of all lanes run side by side over the blocks of eight that every lane has, then over the one
    block only the longer lanes have (the others add zeros, which leave a sum of squares
    unchanged); they are joined pairwise, and each lane takes its last terms in order. Every lane
    thus sums exactly as `squaredDifferenceSum` does. Lanes past their own count read (and
    discard) up to kWidth - 1 values beyond b[count - 1]. */
template <typename V, typename Mask>
[[gnu::always_inline]] inline void squaredDifferenceLanes(const double* a, const double* b, std::uint64_t count,
                                                          std::uint64_t lags, double* out) noexcept {
  constexpr std::uint64_t kWidth = sizeof(V) / sizeof(double);
  V laneIndex;
  for (std::uint64_t l = 0; l < kWidth; ++l) laneIndex[l] = static_cast<double>(l);
  for (std::uint64_t g = 0; g < lags; g += kWidth) {
    const double* bg = b + g;
    const std::uint64_t first = count > g ? count - g : 0;  // lane l sums first - l terms
    const V terms = static_cast<double>(first) - laneIndex;
    V blocks;  // each lane's terms in whole blocks of eight
    for (std::uint64_t l = 0; l < kWidth; ++l) blocks[l] = first > l ? static_cast<double>((first - l) / 8 * 8) : 0.0;
    const std::uint64_t shared = first > kWidth - 1 ? (first - (kWidth - 1)) / 8 * 8 : 0;

    // Vectors only by reference: a lambda is compiled for the baseline.
    const auto accumulate = [&](V& acc, std::uint64_t i) {
      V d;
      loadInto(d, bg + i);
      d = a[i] - d;
      acc += d * d;
    };
    const auto accumulateWhere = [&](V& acc, std::uint64_t i, const Mask& keep) {
      V d;
      loadInto(d, bg + i);
      d = a[i] - d;
      d = keep ? d : V{};
      acc += d * d;
    };
    // Named accumulators, not an array, so they stay in registers.
    V s0{}, s1{}, s2{}, s3{}, s4{}, s5{}, s6{}, s7{};
    for (std::uint64_t i = 0; i < shared; i += 8) {
      accumulate(s0, i);
      accumulate(s1, i + 1);
      accumulate(s2, i + 2);
      accumulate(s3, i + 3);
      accumulate(s4, i + 4);
      accumulate(s5, i + 5);
      accumulate(s6, i + 6);
      accumulate(s7, i + 7);
    }
    if (first / 8 * 8 > shared) {
      const Mask longer = blocks > static_cast<double>(shared);
      accumulateWhere(s0, shared, longer);
      accumulateWhere(s1, shared + 1, longer);
      accumulateWhere(s2, shared + 2, longer);
      accumulateWhere(s3, shared + 3, longer);
      accumulateWhere(s4, shared + 4, longer);
      accumulateWhere(s5, shared + 5, longer);
      accumulateWhere(s6, shared + 6, longer);
      accumulateWhere(s7, shared + 7, longer);
    }
    V sum = ((s0 + s2) + (s4 + s6)) + ((s1 + s3) + (s5 + s7));
    for (std::uint64_t i = shared; i < first; ++i) {
      const double at = static_cast<double>(i);
      accumulateWhere(sum, i, (blocks <= at) & (terms > at));
    }
    const std::uint64_t here = std::min(kWidth, lags - g);
    for (std::uint64_t l = 0; l < here; ++l) out[g + l] = sum[l];
  }
}

/** `squaredDifferenceSums` at the width V: the baseline sums lag after lag in the one-lag form, a
    wider build a lag per lane (AVX2 without FMA, so each lane's arithmetic stays the one-lag
    form's). */
template <typename V>
[[gnu::always_inline]] inline void differenceSumsAt(const double* a, const double* b, std::uint64_t count,
                                                    std::uint64_t lags, double* out) noexcept {
  if constexpr (kLagsPerStep<V> == 1) {
    for (std::uint64_t l = 0; l < lags; ++l) out[l] = count > l ? squaredDifferenceSum(a, b + l, count - l) : 0.0;
  } else {
    squaredDifferenceLanes<V, dsp::lanes::LaneMask<V>>(a, b, count, lags, out);
  }
}

/** The two-sum step of `addProducts` on whole vectors, then the remaining lags one by one: every
    operation is elementwise, so each lag gets the same bits at any width. */
template <typename T>
[[gnu::always_inline]] inline void twoSum(T& sum, T& error, const T& term) noexcept {
  const T total = sum + term;
  const T termPart = total - sum;
  error += (sum - (total - termPart)) + (term - termPart);
  sum = total;
}

template <typename V>
[[gnu::always_inline]] inline void productLanes(double factor, const double* x, std::uint64_t count, double* sums,
                                                double* errors) noexcept {
  constexpr std::uint64_t kWidth = sizeof(V) / sizeof(double);
  std::uint64_t l = 0;
  for (; l + kWidth <= count; l += kWidth) {
    V v, s, e;
    loadInto(v, x + l);
    loadInto(s, sums + l);
    loadInto(e, errors + l);
    const V term = factor * v;
    twoSum(s, e, term);
    std::memcpy(sums + l, &s, sizeof s);
    std::memcpy(errors + l, &e, sizeof e);
  }
  for (; l < count; ++l) {
    const double term = factor * x[l];
    twoSum(sums[l], errors[l], term);
  }
}

/** The sums of blocks [first, last) of `kWidth` neighbouring shifts, a shift per lane (lane l
    pairs a[i] with b[l + i]), stored in the ring from `column`. Each lane keeps the documented
    order, so the bits do not depend on the width. */
template <typename V>
[[gnu::always_inline]] inline void blockLanes(const double* a, const double* b, std::uint64_t first, std::uint64_t last,
                                              const BlockRing& ring, double* column) noexcept {
  static_assert(kBlockTerms == 16);
  const auto square = [&](V& u, std::uint64_t i) {
    loadInto(u, b + i);
    u = a[i] - u;
    u *= u;
  };
  const auto phase = [&](V& acc, std::uint64_t i) {
    V u0, u1, u2, u3;
    square(u0, i);
    square(u1, i + 4);
    square(u2, i + 8);
    square(u3, i + 12);
    acc = (u0 + u1) + (u2 + u3);
  };
  // Locals, as the stores below could otherwise alias the ring's description.
  const std::uint64_t stride = ring.stride;
  const std::uint64_t slots = ring.slots;
  std::uint64_t slot = (ring.base + first) % slots;
  for (std::uint64_t k = first; k < last; ++k) {
    const std::uint64_t i = k * kBlockTerms;
    V m0, m1, m2, m3;
    phase(m0, i);
    phase(m1, i + 1);
    phase(m2, i + 2);
    phase(m3, i + 3);
    const V block = (m0 + m1) + (m2 + m3);
    std::memcpy(column + slot * stride, &block, sizeof block);
    if (++slot == slots) slot = 0;
  }
}

/** `blockedDifferenceSums` with the lanes V. The shifts fall into runs with a common count of whole
    blocks (the count of terms drops by one per shift); in a run the new blocks go through the
    lanes, and the remaining terms form a triangle that `differenceSumsAt` sums. The fold then runs
    block row by block row over all shifts at once, each shift's additions in block order. */
template <typename V>
[[gnu::always_inline]] inline void blockedSums(const double* a, const double* b, std::uint64_t count,
                                               std::uint64_t lags, std::uint64_t shift, const BlockRing& ring,
                                               double* out) noexcept {
  constexpr std::uint64_t kWidth = sizeof(V) / sizeof(double);
  const std::uint64_t reach = std::min(lags, count);  // shifts with at least one term
  for (std::uint64_t l = reach; l < lags; ++l) out[l] = 0.0;
  for (std::uint64_t l0 = 0; l0 < reach;) {
    const std::uint64_t terms = count - l0;
    const std::uint64_t whole = terms / kBlockTerms;
    const std::uint64_t done = whole * kBlockTerms;
    const std::uint64_t end = std::min(reach, l0 + (terms - done) + 1);
    const std::uint64_t first = whole - std::min(whole, shift);
    std::uint64_t l = l0;
    for (; l + kWidth <= end; l += kWidth) blockLanes<V>(a, b + l, first, whole, ring, ring.sums + l);
    for (; l < end; ++l) blockLanes<Lanes1>(a, b + l, first, whole, ring, ring.sums + l);
    differenceSumsAt<V>(a + done, b + l0 + done, terms - done, end - l0, out + l0);
    l0 = end;
  }
  double folded[kMaxBlockedLags];
  for (std::uint64_t l = 0; l < reach; ++l) folded[l] = 0.0;
  const std::uint64_t stride = ring.stride;
  const std::uint64_t slots = ring.slots;
  std::uint64_t slot = ring.base % slots;
  for (std::uint64_t k = 0; (k + 1) * kBlockTerms <= count; ++k) {
    // Shifts l ≤ count - 16(k + 1) have block k.
    const std::uint64_t having = std::min(reach, count - (k + 1) * kBlockTerms + 1);
    const double* row = ring.sums + slot * stride;
    std::uint64_t l = 0;
    for (; l + kWidth <= having; l += kWidth) {
      V f, r;
      loadInto(f, folded + l);
      loadInto(r, row + l);
      f += r;
      std::memcpy(folded + l, &f, sizeof f);
    }
    for (; l < having; ++l) folded[l] += row[l];
    if (++slot == slots) slot = 0;
  }
  for (std::uint64_t l = 0; l < reach; ++l) out[l] = folded[l] + out[l];
}

}  // namespace

std::size_t lagsPerStep(const dsp::VectorDispatch& kernels) noexcept {
  return kernels.run([]<typename V>() -> std::size_t { return kLagsPerStep<V>; });
}

double squaredDifferenceSum(const double* a, const double* b, std::uint64_t count) noexcept {
  std::uint64_t i = 0;
  // Four two-lane accumulators: lanes (0, 1) of the first hold the partial sums i mod 8 = 0 and 1.
  Lanes2 acc0{}, acc1{}, acc2{}, acc3{};
  const auto term = [&](Lanes2& acc, std::uint64_t at) {
    Lanes2 x, y;
    loadInto(x, a + at);
    loadInto(y, b + at);
    const Lanes2 d = x - y;
    acc += d * d;
  };
  for (; i + 8 <= count; i += 8) {
    term(acc0, i);
    term(acc1, i + 2);
    term(acc2, i + 4);
    term(acc3, i + 6);
  }
  const Lanes2 acc = (acc0 + acc1) + (acc2 + acc3);
  double sum = acc[0] + acc[1];
  for (; i < count; ++i) {
    const double d = a[i] - b[i];
    sum += d * d;
  }
  return sum;
}

void squaredDifferenceSums(const dsp::VectorDispatch& kernels, const double* a, const double* b, std::uint64_t count,
                           std::uint64_t lags, double* out) noexcept {
  kernels.run([&]<typename V> { differenceSumsAt<V>(a, b, count, lags, out); });
}

void blockedDifferenceSums(const dsp::VectorDispatch& kernels, const double* a, const double* b, std::uint64_t count,
                           std::uint64_t lags, std::uint64_t shift, const BlockRing& ring, double* out) noexcept {
  kernels.run([&]<typename V> { blockedSums<V>(a, b, count, lags, shift, ring, out); });
}

void addProducts(const dsp::VectorDispatch& kernels, double factor, const double* x, std::uint64_t count, double* sums,
                 double* errors) noexcept {
  kernels.run([&]<typename V> { productLanes<V>(factor, x, count, sums, errors); });
}

}  // namespace corvane::analysis::lagsums
