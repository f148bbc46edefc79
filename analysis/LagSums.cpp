#include "analysis/LagSums.h"

#include <algorithm>
#include <cstring>

#include "dsp/CpuFeatures.h"
#include "dsp/LaneVectors.h"

namespace corvane::analysis::lagsums {

namespace {

using dsp::lanes::Lanes2;
using dsp::lanes::loadInto;
#if defined(__x86_64__) && defined(__GNUC__)
#define CORVANE_LAGSUMS_AVX2 1
using dsp::lanes::Lanes4;
using Mask4 = long long __attribute__((vector_size(32)));
#else
#define CORVANE_LAGSUMS_AVX2 0
#endif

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

#if CORVANE_LAGSUMS_AVX2
// AVX2 without FMA: each lane's arithmetic stays that of the one-lag form.
__attribute__((target("avx2"))) void squaredDifferencesAvx2(const double* a, const double* b, std::uint64_t count,
                                                            std::uint64_t lags, double* out) noexcept {
  squaredDifferenceLanes<Lanes4, Mask4>(a, b, count, lags, out);
}
__attribute__((target("avx2"))) void productsAvx2(double factor, const double* x, std::uint64_t count, double* sums,
                                                  double* errors) noexcept {
  productLanes<Lanes4>(factor, x, count, sums, errors);
}
#endif

}  // namespace

Kernel fastestKernel() noexcept {
#if CORVANE_LAGSUMS_AVX2
  if (dsp::simdLevel() >= dsp::SimdLevel::avx2) return Kernel::avx2;
#endif
  return Kernel::portable;
}

std::size_t lanesOf(Kernel kernel) noexcept { return kernel == Kernel::avx2 ? 4 : 1; }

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

void squaredDifferenceSums(Kernel kernel, const double* a, const double* b, std::uint64_t count, std::uint64_t lags,
                           double* out) noexcept {
#if CORVANE_LAGSUMS_AVX2
  if (kernel == Kernel::avx2) return squaredDifferencesAvx2(a, b, count, lags, out);
#endif
  for (std::uint64_t l = 0; l < lags; ++l) out[l] = count > l ? squaredDifferenceSum(a, b + l, count - l) : 0.0;
}

void addProducts(Kernel kernel, double factor, const double* x, std::uint64_t count, double* sums,
                 double* errors) noexcept {
#if CORVANE_LAGSUMS_AVX2
  if (kernel == Kernel::avx2) return productsAvx2(factor, x, count, sums, errors);
#endif
  productLanes<Lanes2>(factor, x, count, sums, errors);
}

}  // namespace corvane::analysis::lagsums
