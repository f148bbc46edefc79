#pragma once

// The inner sums of the two lag analyses, the YIN difference function (Σ (a[i] - b[i])² of a
// frame against itself shifted) and the tempo autocorrelation (Σ s[j + lag]·s[j]), computed for
// several neighbouring lags at once: the vector lanes hold neighbouring lags, so each lag is summed
// in exactly the order of its one-lag form, and every kernel gives the same bits.

#include <cstddef>
#include <cstdint>

namespace corvane::analysis::lagsums {

enum class Kernel { portable, avx2, avx512 };

/** The widest kernel this processor runs. */
[[nodiscard]] Kernel fastestKernel() noexcept;

/** Lags one call of `kernel` handles at once: 1, 4 or 8. */
[[nodiscard]] std::size_t lanesOf(Kernel kernel) noexcept;

/** Σ (a[i] - b[i])² for i < count, in eight interleaved partial sums (i mod 8) joined pairwise,
    then the last count mod 8 terms in order. */
[[nodiscard]] double squaredDifferenceSum(const double* a, const double* b, std::uint64_t count) noexcept;

/** out[l] = squaredDifferenceSum(a, b + l, count - l) for l < lags (0 where count ≤ l): the
    difference function at `lags` neighbouring shifts. The wide kernels read, and ignore, up to
    kReadPast values beyond b[count - 1]: the caller's buffer must hold them. */
void squaredDifferenceSums(Kernel kernel, const double* a, const double* b, std::uint64_t count, std::uint64_t lags,
                           double* out) noexcept;

/** How far past the end of their data the wide kernels may read (never using what they find). */
inline constexpr std::size_t kReadPast = 8;

/** Σ s[j + lag]·s[j] for j < n - lag, in four interleaved partial sums (j mod 4) joined pairwise. */
[[nodiscard]] double crossProductSum(const double* s, std::uint64_t n, std::uint64_t lag) noexcept;

/** out[l] = crossProductSum(s, n, lag + l) for l < lanes (0 where lag + l ≥ n). */
void crossProductSums(Kernel kernel, const double* s, std::uint64_t n, std::uint64_t lag, std::size_t lanes,
                      double* out) noexcept;

}  // namespace corvane::analysis::lagsums
