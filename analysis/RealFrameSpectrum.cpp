#include "analysis/RealFrameSpectrum.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <type_traits>

#include "dsp/LaneVectors.h"

namespace corvane::analysis {

namespace {

using dsp::lanes::Floats2;
using dsp::lanes::Floats4;
using dsp::lanes::Floats8;
using dsp::lanes::loadInto;
using dsp::lanes::storeFrom;

struct PassView {
  std::size_t length;
  const float *w1re, *w1im, *w2re, *w2im, *w3re, *w3im;
};

/** One radix-4 pass over the whole array, a lane per butterfly: the framework engine's butterfly,
    operation for operation (its complex products as (ac - bd) + (ad + bc)i, which is how the
    compiler expands them for finite values), so each lane computes that engine's floats. */
template <typename V>
[[gnu::always_inline]] inline void runPass(float* re, float* im, std::size_t n, const PassView& p) noexcept {
  constexpr std::size_t kWidth = sizeof(V) / sizeof(float);
  const std::size_t length = p.length;
  for (std::size_t base = 0; base < n; base += 4 * length) {
    float* r0 = re + base;
    float* i0 = im + base;
    for (std::size_t i = 0; i < length; i += kWidth) {
      V d0r, d0i, d1r, d1i, d2r, d2i, d3r, d3i, w1r, w1i, w2r, w2i, w3r, w3i;
      loadInto(d0r, r0 + i);
      loadInto(d0i, i0 + i);
      loadInto(d1r, r0 + length + i);
      loadInto(d1i, i0 + length + i);
      loadInto(d2r, r0 + 2 * length + i);
      loadInto(d2i, i0 + 2 * length + i);
      loadInto(d3r, r0 + 3 * length + i);
      loadInto(d3i, i0 + 3 * length + i);
      loadInto(w1r, p.w1re + i);
      loadInto(w1i, p.w1im + i);
      loadInto(w2r, p.w2re + i);
      loadInto(w2i, p.w2im + i);
      loadInto(w3r, p.w3re + i);
      loadInto(w3i, p.w3im + i);
      const V s0r = d1r * w1r - d1i * w1i;
      const V s0i = d1r * w1i + d1i * w1r;
      const V s1r = d2r * w2r - d2i * w2i;
      const V s1i = d2r * w2i + d2i * w2r;
      const V s2r = d3r * w3r - d3i * w3i;
      const V s2i = d3r * w3i + d3i * w3r;
      const V s3r = s0r + s2r, s3i = s0i + s2i;
      const V s4r = s0r - s2r, s4i = s0i - s2i;
      const V s5r = d0r - s1r, s5i = d0i - s1i;
      const V e0r = d0r + s1r, e0i = d0i + s1i;
      storeFrom(r0 + i, V(e0r + s3r));
      storeFrom(i0 + i, V(e0i + s3i));
      storeFrom(r0 + 2 * length + i, V(e0r - s3r));
      storeFrom(i0 + 2 * length + i, V(e0i - s3i));
      storeFrom(r0 + length + i, V(s5r + s4i));
      storeFrom(i0 + length + i, V(s5i - s4r));
      storeFrom(r0 + 3 * length + i, V(s5r - s4i));
      storeFrom(i0 + 3 * length + i, V(s5i + s4r));
    }
  }
}

/** Every pass, a kernel of V's width: each pass's butterflies run in float vectors as wide as V
    (four floats at two double lanes, eight at four) where the pass is that long, else in the
    narrower ones. Each lane's arithmetic is the portable engine's. */
template <typename V>
[[gnu::always_inline]] inline void runPasses(float* re, float* im, std::size_t n, const PassView* passes,
                                             std::size_t count) noexcept {
  for (std::size_t k = 0; k < count; ++k) {
    if constexpr (sizeof(V) == sizeof(Floats8)) {
      if (passes[k].length >= 8) {
        runPass<Floats8>(re, im, n, passes[k]);
        continue;
      }
    }
    if (passes[k].length >= 4)
      runPass<Floats4>(re, im, n, passes[k]);
    else
      runPass<float>(re, im, n, passes[k]);
  }
}

// |re + i·im| as the C library's hypotf computes it (glibc 2.35 on): the squares and their sum in
// double, one correctly rounded square root, then rounded to float. Exact for every finite pair,
// which is all a transform of finite samples produces; a test holds it to std::abs over millions.
float magnitude(float re, float im) noexcept {
  return static_cast<float>(std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im));
}

/** `magnitude` of a vector of bins at a time, the tail one by one. */
template <typename V>
[[gnu::always_inline]] inline void binMagnitudes(const float* re, const float* im, float* out,
                                                 std::size_t count) noexcept {
  constexpr std::size_t kWidth = dsp::lanes::kWidth<V>;
  using Floats = std::conditional_t<kWidth == 4, Floats4, Floats2>;
  std::size_t k = 0;
  for (; k + kWidth <= count; k += kWidth) {
    Floats r, i;
    loadInto(r, re + k);
    loadInto(i, im + k);
    const V rd = __builtin_convertvector(r, V), id = __builtin_convertvector(i, V);
    V root;
    dsp::lanes::sqrtInto(root, V(rd * rd + id * id));
    storeFrom(out + k, __builtin_convertvector(root, Floats));
  }
  for (; k < count; ++k) out[k] = magnitude(re[k], im[k]);
}

/** The base-4 digits of `index` (of `digits` digits) in reverse order. */
std::uint32_t reverseBase4(std::uint32_t index, int digits) noexcept {
  std::uint32_t reversed = 0;
  for (int d = 0; d < digits; ++d) {
    reversed = (reversed << 2) | (index & 3u);
    index >>= 2;
  }
  return reversed;
}

}  // namespace

RealFrameSpectrum::RealFrameSpectrum(int order, dsp::SimdLevel widest) {
  if (order < 4 || order > 20 || order % 2 != 0)
    throw std::invalid_argument("RealFrameSpectrum needs an even order from 4 to 20.");
  size_ = std::size_t{1} << order;
  kernels_.limitTo(widest);
  const std::size_t n = size_;

  // The forward twiddle table exactly as the framework's engine builds it: a quarter from cos and
  // sin in double rounded to float, the rest by its symmetries.
  std::vector<std::complex<float>> table(n);
  const double factor = -2.0 * std::numbers::pi / static_cast<double>(n);
  for (std::size_t i = 0; i < n / 4; ++i) {
    const double phase = static_cast<double>(static_cast<int>(i)) * factor;
    table[i] = {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
  }
  for (std::size_t i = n / 4; i < n / 2; ++i) {
    const auto other = table[i - n / 4];
    table[i] = {other.imag(), -other.real()};
  }
  table[n / 2] = {-1.0f, 0.0f};
  for (std::size_t i = n / 2; i < n; ++i) table[i] = std::conj(table[n - i]);

  const int digits = order / 2;
  source_.resize(n);
  for (std::size_t p = 0; p < n; ++p) source_[p] = reverseBase4(static_cast<std::uint32_t>(p), digits);

  for (std::size_t length = 1; length < n; length *= 4) {
    Pass pass;
    pass.length = length;
    const std::size_t stride = n / (4 * length);
    for (auto* row : {&pass.w1re, &pass.w1im, &pass.w2re, &pass.w2im, &pass.w3re, &pass.w3im}) row->resize(length);
    for (std::size_t i = 0; i < length; ++i) {
      pass.w1re[i] = table[stride * i].real();
      pass.w1im[i] = table[stride * i].imag();
      pass.w2re[i] = table[2 * stride * i].real();
      pass.w2im[i] = table[2 * stride * i].imag();
      pass.w3re[i] = table[3 * stride * i].real();
      pass.w3im[i] = table[3 * stride * i].imag();
    }
    passes_.push_back(std::move(pass));
  }
  re_.resize(n);
  im_.resize(n);
}

void RealFrameSpectrum::process(const float* x, float* magnitudes) noexcept {
  const std::size_t n = size_;
  for (std::size_t p = 0; p < n; ++p) re_[p] = x[source_[p]];
  std::memset(im_.data(), 0, n * sizeof(float));

  PassView views[10];
  const std::size_t count = passes_.size();
  for (std::size_t k = 0; k < count; ++k) {
    const Pass& pass = passes_[k];
    views[k] = {pass.length,      pass.w1re.data(), pass.w1im.data(), pass.w2re.data(),
                pass.w2im.data(), pass.w3re.data(), pass.w3im.data()};
  }
  kernels_.run([&]<typename V> {
    runPasses<V>(re_.data(), im_.data(), n, views, count);
    binMagnitudes<V>(re_.data(), im_.data(), magnitudes, n / 2 + 1);
  });
}

}  // namespace corvane::analysis
