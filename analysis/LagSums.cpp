#include "analysis/LagSums.h"

#include <algorithm>
#include <cstring>

#include "dsp/CpuFeatures.h"

namespace corvane::analysis::lagsums {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define CORVANE_LAGSUMS_WIDE 1
using Lanes4 = double __attribute__((vector_size(32)));
using Lanes8 = double __attribute__((vector_size(64)));
using Mask4 = long long __attribute__((vector_size(32)));
using Mask8 = long long __attribute__((vector_size(64)));
#else
#define CORVANE_LAGSUMS_WIDE 0
#endif

using Pair = double __attribute__((vector_size(16)));

// By reference, not by value: a wide vector returned from a function compiled for the baseline
// would change the calling convention.
template <typename V>
[[gnu::always_inline]] inline void loadInto(V& v, const double* at) noexcept {
  std::memcpy(&v, at, sizeof v);
}

inline Pair loadPair(const double* at) noexcept {
  Pair v;
  loadInto(v, at);
  return v;
}

/** The difference function's sums at `lags` neighbouring shifts, one shift per vector lane: the
    eight partial sums of each lane run side by side over the blocks of eight that every lane has,
    then over the one block only the longer lanes have (the others add zeros, which leave a sum of
    squares unchanged), are joined pairwise, and take each lane's last terms in order. Every lane
    thus sums exactly as `squaredDifferenceSum` does. Lanes past a lane's own count read (and
    discard) up to kWidth - 1 values beyond b[count - 1]. */
template <typename V, typename Mask>
[[gnu::always_inline]] inline void squaredDifferenceRunLanes(const double* a, const double* b, std::uint64_t count,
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

    // Named accumulators, not an array, so they stay in registers.
    V s0{}, s1{}, s2{}, s3{}, s4{}, s5{}, s6{}, s7{};
    // Vectors only by reference: a lambda is compiled for the baseline, where passing or returning
    // a wide vector by value would change the calling convention.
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
    if (blocks[0] > static_cast<double>(shared)) {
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

/** The autocorrelation's sums at `lanes` neighbouring lags, one lag per vector lane, each in its
    four partial sums by product index. */
template <typename V>
[[gnu::always_inline]] inline void crossProductLanes(const double* s, std::uint64_t n, std::uint64_t lag,
                                                     std::size_t lanes, double* out) noexcept {
  constexpr std::uint64_t kWidth = sizeof(V) / sizeof(double);
  const double* y = s + lag;
  const std::uint64_t shortest = n > lag + kWidth - 1 ? n - lag - (kWidth - 1) : 0;
  const std::uint64_t shared = shortest / 4 * 4;
  V p0{}, p1{}, p2{}, p3{};
  const auto step = [&](V& acc, std::uint64_t j) {
    V yj;
    loadInto(yj, y + j);
    acc += yj * s[j];
  };
  for (std::uint64_t j = 0; j < shared; j += 4) {
    step(p0, j);
    step(p1, j + 1);
    step(p2, j + 2);
    step(p3, j + 3);
  }
  double partial[4][kWidth];
  std::memcpy(partial[0], &p0, sizeof(V));
  std::memcpy(partial[1], &p1, sizeof(V));
  std::memcpy(partial[2], &p2, sizeof(V));
  std::memcpy(partial[3], &p3, sizeof(V));
  for (std::size_t l = 0; l < lanes; ++l) {
    if (lag + l >= n) {
      out[l] = 0.0;
      continue;
    }
    const std::uint64_t c = n - lag - l;
    const double* yl = y + l;
    double p[4];
    for (std::size_t k = 0; k < 4; ++k) p[k] = partial[k][l];
    for (std::uint64_t j = shared; j < c; ++j) p[j & 3u] += yl[j] * s[j];
    out[l] = (p[0] + p[1]) + (p[2] + p[3]);
  }
}

#if CORVANE_LAGSUMS_WIDE
// AVX2 and AVX-512F only, without FMA: each lane's arithmetic stays that of the portable form.
__attribute__((target("avx2"))) void squaredDifferencesAvx2(const double* a, const double* b, std::uint64_t count,
                                                            std::uint64_t lags, double* out) noexcept {
  squaredDifferenceRunLanes<Lanes4, Mask4>(a, b, count, lags, out);
}
__attribute__((target("avx512f"))) void squaredDifferencesAvx512(const double* a, const double* b, std::uint64_t count,
                                                                 std::uint64_t lags, double* out) noexcept {
  squaredDifferenceRunLanes<Lanes8, Mask8>(a, b, count, lags, out);
}
__attribute__((target("avx2"))) void crossProductsAvx2(const double* s, std::uint64_t n, std::uint64_t lag,
                                                       std::size_t lanes, double* out) noexcept {
  crossProductLanes<Lanes4>(s, n, lag, lanes, out);
}
__attribute__((target("avx512f"))) void crossProductsAvx512(const double* s, std::uint64_t n, std::uint64_t lag,
                                                            std::size_t lanes, double* out) noexcept {
  crossProductLanes<Lanes8>(s, n, lag, lanes, out);
}
#endif

}  // namespace

Kernel fastestKernel() noexcept {
#if CORVANE_LAGSUMS_WIDE
  switch (dsp::simdLevel()) {
    case dsp::SimdLevel::avx512:
      return Kernel::avx512;
    case dsp::SimdLevel::avx2:
      return Kernel::avx2;
    case dsp::SimdLevel::baseline:
      break;
  }
#endif
  return Kernel::portable;
}

std::size_t lanesOf(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::avx512:
      return 8;
    case Kernel::avx2:
      return 4;
    case Kernel::portable:
      break;
  }
  return 1;
}

double squaredDifferenceSum(const double* a, const double* b, std::uint64_t count) noexcept {
  std::uint64_t i = 0;
  // Four two-lane accumulators: lanes (0, 1) of the first hold the partial sums i mod 8 = 0 and 1.
  Pair acc0{}, acc1{}, acc2{}, acc3{};
  for (; i + 8 <= count; i += 8) {
    const Pair d0 = loadPair(a + i) - loadPair(b + i);
    const Pair d1 = loadPair(a + i + 2) - loadPair(b + i + 2);
    const Pair d2 = loadPair(a + i + 4) - loadPair(b + i + 4);
    const Pair d3 = loadPair(a + i + 6) - loadPair(b + i + 6);
    acc0 += d0 * d0;
    acc1 += d1 * d1;
    acc2 += d2 * d2;
    acc3 += d3 * d3;
  }
  const Pair acc = (acc0 + acc1) + (acc2 + acc3);
  double sum = acc[0] + acc[1];
  for (; i < count; ++i) {
    const double d = a[i] - b[i];
    sum += d * d;
  }
  return sum;
}

void squaredDifferenceSums(Kernel kernel, const double* a, const double* b, std::uint64_t count, std::uint64_t lags,
                           double* out) noexcept {
#if CORVANE_LAGSUMS_WIDE
  if (kernel == Kernel::avx512) return squaredDifferencesAvx512(a, b, count, lags, out);
  if (kernel == Kernel::avx2) return squaredDifferencesAvx2(a, b, count, lags, out);
#endif
  for (std::uint64_t l = 0; l < lags; ++l) out[l] = count > l ? squaredDifferenceSum(a, b + l, count - l) : 0.0;
}

double crossProductSum(const double* s, std::uint64_t n, std::uint64_t lag) noexcept {
  if (lag >= n) return 0.0;
  const std::uint64_t count = n - lag;
  const double* y = s + lag;
  // Lanes (0, 1) and (2, 3) of a pair of two-lane vectors are the partial sums j mod 4.
  Pair low{}, high{};
  std::uint64_t j = 0;
  for (; j + 4 <= count; j += 4) {
    low += loadPair(y + j) * loadPair(s + j);
    high += loadPair(y + j + 2) * loadPair(s + j + 2);
  }
  double p[4] = {low[0], low[1], high[0], high[1]};
  for (; j < count; ++j) p[j & 3u] += y[j] * s[j];
  return (p[0] + p[1]) + (p[2] + p[3]);
}

void crossProductSums(Kernel kernel, const double* s, std::uint64_t n, std::uint64_t lag, std::size_t lanes,
                      double* out) noexcept {
  lanes = std::min(lanes, lanesOf(kernel));
#if CORVANE_LAGSUMS_WIDE
  if (kernel == Kernel::avx512) return crossProductsAvx512(s, n, lag, lanes, out);
  if (kernel == Kernel::avx2) return crossProductsAvx2(s, n, lag, lanes, out);
#endif
  for (std::size_t l = 0; l < lanes; ++l) out[l] = crossProductSum(s, n, lag + l);
}

}  // namespace corvane::analysis::lagsums
