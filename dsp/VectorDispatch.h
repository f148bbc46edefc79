#pragma once

// The one seam between the stages and the processor's vector instructions. A stage writes each hot
// loop once, as a kernel over a lane type (the vocabulary of dsp/LaneVectors.h), and runs it
// through its `VectorDispatch`:
//
//     kernels_.run([&]<typename V> { bandSamples<V>(bands_, segment); });
//
// This header compiles the kernel twice: for baseline x86-64 with V = lanes::Lanes2, and for AVX2
// with V = lanes::Lanes4. The stage's `prepare` picks one, from the processor the program runs on
// and the widest level the stage's owner allows (tests and benchmarks hold a stage to the baseline
// with it). The AVX2 build enables no FMA and the core builds with -ffp-contract=off, so each lane
// does the arithmetic of the baseline form in its order, and every width computes the same bits.
// A kernel that needs a form of its own at one width tells them apart with `lanes::kWidth<V>`.

#include <cstddef>
#include <utility>

#include "dsp/CpuFeatures.h"
#include "dsp/LaneVectors.h"

// GCC's per-function target attribute: the one thing the AVX2 build of a kernel needs.
#if defined(__x86_64__) && defined(__GNUC__)
#define CORVANE_AVX2_KERNELS 1
#include <immintrin.h>
#else
#define CORVANE_AVX2_KERNELS 0
#endif

// glibc's vector maths library (libmvec) beside the AVX2 build: its four-lane exp, log and pow, and
// from glibc 2.35 its log10, log1p and tanh, which dsp/VectorMath.cpp calls.
#if CORVANE_AVX2_KERNELS && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
#define CORVANE_LIBMVEC 1
#else
#define CORVANE_LIBMVEC 0
#endif

#if CORVANE_LIBMVEC
// libmvec's four-lane AVX2 entry points (the x86-64 vector function ABI's names).
extern "C" {
__attribute__((target("avx2"))) __m256d _ZGVdN4v_exp(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_log(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_log10(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_log1p(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_tanh(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4vv_pow(__m256d, __m256d);
}
#endif

namespace corvane::dsp {

namespace lanes {

#if CORVANE_AVX2_KERNELS
/** The four-lane forms of `largerInto` and `smallerInto` (dsp/LaneVectors.h). */
__attribute__((target("avx2"))) inline void largerInto(Lanes4& out, const Lanes4& a, const Lanes4& b) noexcept {
  out = (Lanes4)_mm256_max_pd((__m256d)a, (__m256d)b);
}
__attribute__((target("avx2"))) inline void smallerInto(Lanes4& out, const Lanes4& a, const Lanes4& b) noexcept {
  out = (Lanes4)_mm256_min_pd((__m256d)a, (__m256d)b);
}
#endif

#if CORVANE_LIBMVEC
/** Each lane's exp, log, log10, log1p, tanh and base^exponent through libmvec: within a few ulp of
    the C library, not its bits. */
__attribute__((target("avx2"))) inline void expInto(Lanes4& out, const Lanes4& x) noexcept {
  out = (Lanes4)_ZGVdN4v_exp((__m256d)x);
}
__attribute__((target("avx2"))) inline void logInto(Lanes4& out, const Lanes4& x) noexcept {
  out = (Lanes4)_ZGVdN4v_log((__m256d)x);
}
__attribute__((target("avx2"))) inline void log10Into(Lanes4& out, const Lanes4& x) noexcept {
  out = (Lanes4)_ZGVdN4v_log10((__m256d)x);
}
__attribute__((target("avx2"))) inline void log1pInto(Lanes4& out, const Lanes4& x) noexcept {
  out = (Lanes4)_ZGVdN4v_log1p((__m256d)x);
}
__attribute__((target("avx2"))) inline void tanhInto(Lanes4& out, const Lanes4& x) noexcept {
  out = (Lanes4)_ZGVdN4v_tanh((__m256d)x);
}
__attribute__((target("avx2"))) inline void powInto(Lanes4& out, const Lanes4& base, const Lanes4& exponent) noexcept {
  out = (Lanes4)_ZGVdN4vv_pow((__m256d)base, (__m256d)exponent);
}
#endif

/** The kernel at two lanes, for any x86-64. */
template <class Kernel>
decltype(auto) runTwoLanes(Kernel& kernel) noexcept {
  return kernel.template operator()<Lanes2>();
}

#if CORVANE_AVX2_KERNELS
/** The kernel at four lanes, compiled for AVX2. Flattened, so the kernel and every helper it calls
    are compiled here for AVX2: a helper left out of line would be compiled for the baseline, where
    each four-lane operation falls apart into two-lane ones. */
template <class Kernel>
__attribute__((target("avx2"), flatten)) decltype(auto) runFourLanes(Kernel& kernel) noexcept {
  return kernel.template operator()<Lanes4>();
}
#endif

}  // namespace lanes

/** Which build of a stage's kernels runs: chosen once, at the stage's `prepare`. */
class VectorDispatch {
 public:
  /** `widest` caps the level; by default the processor alone decides. */
  constexpr explicit VectorDispatch(SimdLevel widest = SimdLevel::avx2) noexcept : widest_(widest) {}

  /** Picks the widest level that the cap, the processor and this build all allow. */
  void choose() noexcept {
    const bool wide = CORVANE_AVX2_KERNELS && widest_ >= SimdLevel::avx2 && simdLevel() >= SimdLevel::avx2;
    level_ = wide ? SimdLevel::avx2 : SimdLevel::baseline;
  }
  /** Caps the level anew and picks again. */
  void limitTo(SimdLevel widest) noexcept {
    widest_ = widest;
    choose();
  }

  [[nodiscard]] SimdLevel level() const noexcept { return level_; }
  /** Lanes of the chosen build's vectors: 2 or 4. */
  [[nodiscard]] std::size_t lanes() const noexcept { return level_ == SimdLevel::avx2 ? 4 : 2; }

  /** Runs `kernel.template operator()<V>()` in the chosen build, and returns what it returns. */
  template <class Kernel>
  decltype(auto) run(Kernel&& kernel) const noexcept {
#if CORVANE_AVX2_KERNELS
    if (level_ == SimdLevel::avx2) return lanes::runFourLanes(kernel);
#endif
    return lanes::runTwoLanes(kernel);
  }

 private:
  SimdLevel widest_;
  SimdLevel level_ = SimdLevel::baseline;
};

}  // namespace corvane::dsp
