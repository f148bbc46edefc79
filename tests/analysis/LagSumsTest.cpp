#include "analysis/LagSums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/VectorDispatch.h"

namespace {

namespace ls = corvane::analysis::lagsums;
using corvane::dsp::SimdLevel;
using corvane::dsp::VectorDispatch;

/** The kernels this processor can run, the baseline's and the widest it has: the comparisons below
    are only as wide as the machine. */
std::vector<VectorDispatch> runnableKernels() {
  VectorDispatch baseline, widest;
  baseline.limitTo(SimdLevel::baseline);
  widest.choose();
  return {baseline, widest};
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

TEST(LagSums, OneLagSumsFollowTheirDocumentedOrderAndStayNearTheExactSum) {
  const auto a = randomValues(600, 1), b = randomValues(600, 2);
  for (std::uint64_t count = 0; count <= 300; ++count) {
    const double sum = ls::squaredDifferenceSum(a.data(), b.data(), count);
    ASSERT_TRUE(sameBits(sum, squaredDifferenceInDocumentedOrder(a.data(), b.data(), count))) << count;
    long double exact = 0.0L;
    for (std::uint64_t i = 0; i < count; ++i) exact += static_cast<long double>(a[i] - b[i]) * (a[i] - b[i]);
    EXPECT_NEAR(sum, static_cast<double>(exact), 1e-14 * static_cast<double>(exact) + 1e-300);
  }
}

/** Every kernel must give each shift the bits of its one-shift sum, over counts that leave every
    possible tail, runs shorter and longer than the lanes, and shifts past the end of the data. The
    buffer holds NaN right after its data, so a kernel that used what it reads past the end would
    show it. */
TEST(LagSums, EveryKernelGivesEachLagTheBitsOfItsOneLagSum) {
  for (const VectorDispatch& kernel : runnableKernels()) {
    for (std::uint64_t count = 0; count <= 300; count += count < 40 ? 1 : 7) {
      const auto a = randomValues(count, static_cast<std::uint32_t>(3 + count));
      auto b = randomValues(count + ls::kReadPast, static_cast<std::uint32_t>(5 + count));
      for (std::size_t i = count; i < b.size(); ++i) b[i] = std::numeric_limits<double>::quiet_NaN();
      for (const std::uint64_t lags : {1u, 3u, 4u, 5u, 8u, 9u, 17u, 31u, 130u}) {
        std::vector<double> out(lags, -1.0);
        ls::squaredDifferenceSums(kernel, a.data(), b.data(), count, lags, out.data());
        for (std::uint64_t l = 0; l < lags; ++l) {
          const double expected = count > l ? ls::squaredDifferenceSum(a.data(), b.data() + l, count - l) : 0.0;
          ASSERT_TRUE(sameBits(out[l], expected)) << "kernel " << static_cast<int>(kernel.level()) << " count " << count
                                                  << " shift " << l << ": " << out[l] << " vs " << expected;
        }
      }
    }
  }
}

/** The documented blocked sum of one shift, written out plainly: per block of sixteen, the four
    terms of each phase m (i mod 4) joined as (u0 + u1) + (u2 + u3), the phases as (m0 + m1) +
    (m2 + m3); the blocks added in order to 0, then the remaining terms in the one-lag order. */
double blockedInDocumentedOrder(const double* a, const double* b, std::uint64_t count, std::vector<double>& blocks) {
  const auto t = [&](std::uint64_t i) { return (a[i] - b[i]) * (a[i] - b[i]); };
  blocks.clear();
  double sum = 0.0;
  for (std::uint64_t k = 0; (k + 1) * 16 <= count; ++k) {
    double m[4];
    for (std::uint64_t p = 0; p < 4; ++p) {
      const std::uint64_t i = 16 * k + p;
      m[p] = (t(i) + t(i + 4)) + (t(i + 8) + t(i + 12));
    }
    blocks.push_back((m[0] + m[1]) + (m[2] + m[3]));
    sum += blocks.back();
  }
  const std::uint64_t done = count / 16 * 16;
  return sum + squaredDifferenceInDocumentedOrder(a + done, b + done, count - done);
}

/** Every kernel must give each shift the documented blocked sum and leave its block sums in the
    ring; a second frame moved on by some blocks, reading the blocks it shares from the ring, must
    give the bits of a fresh sum of the moved frame, for counts that leave every tail and ring
    bases that wrap. */
TEST(LagSums, BlockedSumsFollowTheirDocumentedOrderAndTakeSharedBlocksFromTheRing) {
  constexpr std::uint64_t kSlots = 16;
  for (const VectorDispatch& kernel : runnableKernels()) {
    for (std::uint64_t count = 0; count <= 256; count += count < 40 ? 1 : 13) {
      for (const std::uint64_t moved : {1u, 2u, 5u}) {
        const std::uint64_t total = count + 16 * moved;
        const auto a = randomValues(total, static_cast<std::uint32_t>(7 + count));
        auto b = randomValues(total + ls::kMaxBlockedLags + ls::kReadPast, static_cast<std::uint32_t>(9 + count));
        for (const std::uint64_t lags : {1u, 4u, 7u, 19u, 128u}) {
          const std::uint64_t stride = lags + 3;  // columns per ring row, wider than the lags
          std::vector<double> ring(kSlots * stride, std::numeric_limits<double>::quiet_NaN());
          const std::uint64_t base = 13;
          std::vector<double> first(lags), second(lags), blocks;
          ls::blockedDifferenceSums(kernel, a.data(), b.data(), count, lags, kSlots,
                                    {ring.data(), stride, kSlots, base}, first.data());
          ls::blockedDifferenceSums(kernel, a.data() + 16 * moved, b.data() + 16 * moved, count, lags, moved,
                                    {ring.data(), stride, kSlots, (base + moved) % kSlots}, second.data());
          for (std::uint64_t l = 0; l < lags; ++l) {
            const std::uint64_t n = count > l ? count - l : 0;
            const double expected = blockedInDocumentedOrder(a.data(), b.data() + l, n, blocks);
            ASSERT_TRUE(sameBits(first[l], expected))
                << "kernel " << static_cast<int>(kernel.level()) << " count " << count << " shift " << l;
            const double moved16 =
                blockedInDocumentedOrder(a.data() + 16 * moved, b.data() + 16 * moved + l, n, blocks);
            ASSERT_TRUE(sameBits(second[l], moved16)) << "kernel " << static_cast<int>(kernel.level()) << " count "
                                                      << count << " shift " << l << " moved " << moved;
            for (std::uint64_t k = 0; k < blocks.size(); ++k)
              ASSERT_TRUE(sameBits(ring[(base + moved + k) % kSlots * stride + l], blocks[k])) << l << " block " << k;
            long double exact = 0.0L;
            for (std::uint64_t i = 0; i < n; ++i)
              exact += static_cast<long double>(a[i] - b[i + l]) * (a[i] - b[i + l]);
            EXPECT_NEAR(first[l], static_cast<double>(exact), 1e-14 * static_cast<double>(exact) + 1e-300);
          }
        }
      }
    }
  }
}

/** Knuth's two-sum, written out plainly: the rounded sum and its exact rounding error. */
void twoSumInPlainForm(double& sum, double& error, double term) {
  const double total = sum + term;
  const double termPart = total - sum;
  const double sumPart = total - termPart;
  error += (sum - sumPart) + (term - termPart);
  sum = total;
}

/** A tempo history's worth of sliding: products of non-negative values of mixed size enter and,
    a window later, leave again, for many windows. Every kernel must give the plain two-sum's bits,
    and the running total must stay at the exact sum of the window, however long it runs; with
    the window emptied the total is 0 to within what the error terms can hold. */
TEST(LagSums, RunningProductSumsStayExactAsTermsComeAndGo) {
  constexpr std::size_t kLags = 37;
  constexpr std::size_t kWindow = 300;
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> onsets(40 * kWindow + kLags);
  for (auto& v : onsets) v = unit(rng) < 0.7 ? 0.0 : unit(rng) * std::pow(10.0, 4.0 * unit(rng) - 2.0);
  for (std::size_t i = onsets.size() - kWindow - kLags; i < onsets.size(); ++i) onsets[i] = 0.0;  // ends silent

  for (const VectorDispatch& kernel : runnableKernels()) {
    std::vector<double> sums(kLags, 0.0), errors(kLags, 0.0), plainSums(kLags, 0.0), plainErrors(kLags, 0.0);
    double worst = 0.0;
    for (std::size_t t = kLags; t < onsets.size(); ++t) {
      // onsets[t] pairs with the kLags before it; the pair kWindow steps older leaves.
      std::vector<double> partners(kLags), leaving(kLags);
      for (std::size_t l = 0; l < kLags; ++l) partners[l] = onsets[t - 1 - l];
      ls::addProducts(kernel, onsets[t], partners.data(), kLags, sums.data(), errors.data());
      for (std::size_t l = 0; l < kLags; ++l) twoSumInPlainForm(plainSums[l], plainErrors[l], onsets[t] * partners[l]);
      if (t >= kWindow + kLags) {
        const std::size_t old = t - kWindow;
        for (std::size_t l = 0; l < kLags; ++l) leaving[l] = onsets[old - 1 - l];
        ls::addProducts(kernel, -onsets[old], leaving.data(), kLags, sums.data(), errors.data());
        for (std::size_t l = 0; l < kLags; ++l)
          twoSumInPlainForm(plainSums[l], plainErrors[l], -onsets[old] * leaving[l]);
      }
      for (std::size_t l = 0; l < kLags; ++l) {
        ASSERT_TRUE(sameBits(sums[l], plainSums[l]) && sameBits(errors[l], plainErrors[l]))
            << "kernel " << static_cast<int>(kernel.level()) << " step " << t << " lag " << l;
      }
      if (t % 97 != 0 && t + 1 != onsets.size()) continue;
      // The exact window sum, from the same rounded products, as a fresh two-sum over the window.
      for (std::size_t l = 0; l < kLags; ++l) {
        double exact = 0.0, exactError = 0.0;
        const std::size_t first = t >= kWindow + kLags ? t - kWindow + 1 : kLags;
        for (std::size_t u = first; u <= t; ++u) twoSumInPlainForm(exact, exactError, onsets[u] * onsets[u - 1 - l]);
        const double total = exact + exactError;
        worst = std::max(worst, std::abs((sums[l] + errors[l]) - total) / std::max(total, 1e-300));
        if (t + 1 == onsets.size()) {
          ASSERT_EQ(total, 0.0);
          EXPECT_LT(std::abs(sums[l] + errors[l]), 1e-20) << l;
        }
      }
    }
    EXPECT_LT(worst, 1e-15) << "kernel " << static_cast<int>(kernel.level());
  }
}

}  // namespace
