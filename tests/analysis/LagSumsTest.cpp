#include "analysis/LagSums.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/CpuFeatures.h"

namespace {

namespace ls = corvane::analysis::lagsums;

/** The kernels this processor can run: the comparisons below are only as wide as the machine. */
std::vector<ls::Kernel> runnableKernels() {
  std::vector<ls::Kernel> kernels = {ls::Kernel::portable};
  if (corvane::dsp::simdLevel() >= corvane::dsp::SimdLevel::avx2) kernels.push_back(ls::Kernel::avx2);
  return kernels;
}

std::vector<double> randomValues(std::size_t n, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(n);
  // Mixed magnitudes make every reordering of a sum visible in its last bits.
  for (auto& v : x) v = dist(rng) * std::pow(10.0, 3.0 * dist(rng));
  return x;
}

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

/** The documented order of the difference sum, written out plainly: eight partial sums by i mod 8
    over the whole blocks of eight, joined pairwise, then the rest in order. */
double squaredDifferenceInDocumentedOrder(const double* a, const double* b, std::uint64_t count) {
  double p[8] = {};
  const std::uint64_t blocks = count / 8 * 8;
  for (std::uint64_t i = 0; i < blocks; ++i) p[i % 8] += (a[i] - b[i]) * (a[i] - b[i]);
  double sum = ((p[0] + p[2]) + (p[4] + p[6])) + ((p[1] + p[3]) + (p[5] + p[7]));
  for (std::uint64_t i = blocks; i < count; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

/** The documented order of the cross-product sum: four partial sums by j mod 4, joined pairwise. */
double crossProductInDocumentedOrder(const double* s, std::uint64_t n, std::uint64_t lag) {
  double p[4] = {};
  for (std::uint64_t j = 0; j + lag < n; ++j) p[j % 4] += s[j + lag] * s[j];
  return (p[0] + p[1]) + (p[2] + p[3]);
}

TEST(LagSums, OneLagSumsFollowTheirDocumentedOrderAndStayNearTheExactSum) {
  const auto a = randomValues(600, 1), b = randomValues(600, 2);
  for (std::uint64_t count = 0; count <= 300; ++count) {
    const double sum = ls::squaredDifferenceSum(a.data(), b.data(), count);
    ASSERT_TRUE(sameBits(sum, squaredDifferenceInDocumentedOrder(a.data(), b.data(), count))) << count;
    long double exact = 0.0L;
    for (std::uint64_t i = 0; i < count; ++i) exact += static_cast<long double>(a[i] - b[i]) * (a[i] - b[i]);
    EXPECT_NEAR(sum, static_cast<double>(exact), 1e-14 * static_cast<double>(exact) + 1e-300);
  }
  for (std::uint64_t n : {0u, 1u, 2u, 7u, 64u, 301u})
    for (std::uint64_t lag = 0; lag <= n + 1; lag += 1 + lag / 4)
      ASSERT_TRUE(sameBits(ls::crossProductSum(a.data(), n, lag), crossProductInDocumentedOrder(a.data(), n, lag)))
          << n << " " << lag;
}

/** Every kernel must give each shift the bits of its one-shift sum, over counts that leave every
    possible tail, runs shorter and longer than the lanes, and shifts past the end of the data. The
    buffer holds NaN right after its data, so a kernel that used what it reads past the end would
    show it. */
TEST(LagSums, EveryKernelGivesEachLagTheBitsOfItsOneLagSum) {
  for (const ls::Kernel kernel : runnableKernels()) {
    for (std::uint64_t count = 0; count <= 300; count += count < 40 ? 1 : 7) {
      const auto a = randomValues(count, static_cast<std::uint32_t>(3 + count));
      auto b = randomValues(count + ls::kReadPast, static_cast<std::uint32_t>(5 + count));
      for (std::size_t i = count; i < b.size(); ++i) b[i] = std::numeric_limits<double>::quiet_NaN();
      for (const std::uint64_t lags : {1u, 3u, 4u, 5u, 8u, 9u, 17u, 31u, 130u}) {
        std::vector<double> out(lags, -1.0);
        ls::squaredDifferenceSums(kernel, a.data(), b.data(), count, lags, out.data());
        for (std::uint64_t l = 0; l < lags; ++l) {
          const double expected = count > l ? ls::squaredDifferenceSum(a.data(), b.data() + l, count - l) : 0.0;
          ASSERT_TRUE(sameBits(out[l], expected)) << "kernel " << static_cast<int>(kernel) << " count " << count
                                                  << " shift " << l << ": " << out[l] << " vs " << expected;
        }
      }
    }
  }
}

TEST(LagSums, EveryKernelGivesEachAutocorrelationLagTheBitsOfItsOneLagSum) {
  const auto s = randomValues(3000, 9);
  for (const ls::Kernel kernel : runnableKernels()) {
    for (const std::uint64_t n : {1u, 2u, 5u, 9u, 40u, 257u, 3000u}) {
      for (std::uint64_t lag = 0; lag <= n + 2; lag += 1 + lag / 3) {
        double out[4];
        const std::size_t lanes = ls::lanesOf(kernel);
        ls::crossProductSums(kernel, s.data(), n, lag, lanes, out);
        for (std::size_t l = 0; l < lanes; ++l)
          ASSERT_TRUE(sameBits(out[l], ls::crossProductSum(s.data(), n, lag + l)))
              << "kernel " << static_cast<int>(kernel) << " n " << n << " lag " << lag + l;
      }
    }
  }
}

}  // namespace
