#pragma once

// The inner sums of the two lag analyses, computed for neighbouring lags side by side, a lag per
// vector lane, so every kernel gives the same bits: the YIN difference function (Σ (a[i] - b[i])²
// of a frame against itself shifted), each lag summed in exactly the order of its one-lag form or
// from block sums that overlapping frames share, and the tempo autocorrelation's running sums
// (Σ s[j + lag]·s[j]), kept up to date as values arrive and leave.

#include <cstddef>
#include <cstdint>

#include "dsp/VectorDispatch.h"

namespace corvane::analysis::lagsums {

/** Neighbouring lags the difference sums take at once through `kernels`: 1 at the baseline, whose
    form sums one lag after another, and a lag per lane (4) with AVX2. */
[[nodiscard]] std::size_t lagsPerStep(const dsp::VectorDispatch& kernels) noexcept;

/** How far past the end of their data the kernels may read (never using what they find). */
inline constexpr std::size_t kReadPast = 4;

/** Σ (a[i] - b[i])² for i < count: the i-th squared difference goes to partial sum i mod 8 while
    whole blocks of eight remain; the partial sums are joined as ((p0 + p2) + (p4 + p6)) +
    ((p1 + p3) + (p5 + p7)), then the remaining terms are added in order. */
[[nodiscard]] double squaredDifferenceSum(const double* a, const double* b, std::uint64_t count) noexcept;

/** out[l] = squaredDifferenceSum(a, b + l, count - l) for l < lags (0 where count ≤ l): the
    difference function at `lags` neighbouring shifts of b. The AVX2 kernel reads, and ignores, up
    to kReadPast values beyond b[count - 1]: the caller's buffer must hold them. */
void squaredDifferenceSums(const dsp::VectorDispatch& kernels, const double* a, const double* b, std::uint64_t count,
                           std::uint64_t lags, double* out) noexcept;

/** Terms in one block of a blocked difference sum. */
inline constexpr std::uint64_t kBlockTerms = 16;

/** Most shifts one `blockedDifferenceSums` call takes. */
inline constexpr std::uint64_t kMaxBlockedLags = 128;

/** Where the block sums of neighbouring shifts are kept from one frame to the next: the sum of
    block k of shift l sits at sums[((base + k) mod slots)·stride + l]. */
struct BlockRing {
  double* sums;
  std::uint64_t stride;
  std::uint64_t slots;
  std::uint64_t base;
};

/** out[l] = the difference sum of shift l (a[i] against b[l + i] for i < count - l, 0 where
    count ≤ l) for l < lags ≤ kMaxBlockedLags, built from blocks of kBlockTerms terms: with T_i the i-th squared
    difference and u_j = T_(16k + 4j + m), block k sums, for each m, (u_0 + u_1) + (u_2 + u_3), and
    joins the four as (m0 + m1) + (m2 + m3). The sum is 0 + B_0 + B_1 + … in order over the whole
    blocks, plus the remaining terms as `squaredDifferenceSum` adds them. A block's sum depends only
    on its terms, so of each shift's w whole blocks the first w - shift are read from `ring` (a frame
    that has moved by `shift` blocks since they were stored), the others summed and stored there;
    a shift of at least `ring.slots` sums everything. Every kernel gives the same bits. */
void blockedDifferenceSums(const dsp::VectorDispatch& kernels, const double* a, const double* b, std::uint64_t count,
                           std::uint64_t lags, std::uint64_t shift, const BlockRing& ring, double* out) noexcept;

/** For l < count, adds factor·x[l] (the product rounded once) to the running sum held as
    sums[l] + errors[l]: Knuth's two-sum splits each addition into its rounded result, kept in
    sums[l], and its exact rounding error, added to errors[l]. Terms can so be added and taken away
    (a negative factor) for hours without the total drifting from the exact sum of its terms. */
void addProducts(const dsp::VectorDispatch& kernels, double factor, const double* x, std::uint64_t count, double* sums,
                 double* errors) noexcept;

}  // namespace corvane::analysis::lagsums
