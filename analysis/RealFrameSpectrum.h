#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/VectorDispatch.h"

namespace corvane::analysis {

/** The magnitude spectrum of a real frame whose length is a power of four: the same floats as the
    framework's frequency-only forward transform (its portable radix-4 engine, which the project's
    builds use), because every butterfly is computed with that engine's operations in that
    engine's order; what changes is that the butterflies of a pass run side by side in vector
    lanes over split real and imaginary arrays, and that the bit-reversed input is read once.

    Sizes itself on construction; `process` allocates nothing. One instance per thread. */
class RealFrameSpectrum {
 public:
  /** A transform of 2^order points; order is even, from 4 to 20. `widest` caps the vector
      instructions it uses (the processor's own level by default); every level gives the same bits. */
  explicit RealFrameSpectrum(int order, dsp::SimdLevel widest = dsp::SimdLevel::avx2);

  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  /** Writes |X[k]| for k = 0 … size()/2 of the real frame x (size() values) to magnitudes. */
  void process(const float* x, float* magnitudes) noexcept;

 private:
  /** One radix-4 pass: butterflies of `length` over groups of 4·length, with that pass's three
      twiddle rows laid out contiguously. */
  struct Pass {
    std::size_t length = 0;
    std::vector<float> w1re, w1im, w2re, w2im, w3re, w3im;
  };

  std::size_t size_ = 0;
  dsp::VectorDispatch kernels_;
  std::vector<std::uint32_t> source_;  // the input index that lands at each position
  std::vector<Pass> passes_;           // shortest butterflies first
  std::vector<float> re_, im_;
};

}  // namespace corvane::analysis
