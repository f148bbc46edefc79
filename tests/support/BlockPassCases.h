#pragma once

// The table of runs a banded stage's block passes are held to against its per-sample loop: every
// rate from 8 kHz to 192 kHz, block sizes 1, 17, 64, 300, 512 and 4096 (300 and 4096 straddle the
// stages' chunk lengths), mono and linked stereo, both vector widths, levels from -12 dB to +6 dB.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <sstream>
#include <string>

#include "dsp/CpuFeatures.h"

namespace corvane::test {

struct BlockPassCase {
  double rate;
  std::size_t block;
  bool stereo;
  dsp::SimdLevel widest;
  double level;

  [[nodiscard]] std::string describe() const {
    std::ostringstream s;
    s << "rate " << rate << " block " << block << (stereo ? " stereo" : " mono")
      << (widest == dsp::SimdLevel::avx2 ? " wide" : " baseline") << " level " << level;
    return s.str();
  }
};

inline constexpr std::array<BlockPassCase, 12> kBlockPassCases{{
    {48000.0, 512, true, dsp::SimdLevel::avx2, 1.0},
    {48000.0, 1, false, dsp::SimdLevel::avx2, 1.0},
    {8000.0, 17, true, dsp::SimdLevel::baseline, 0.7},
    {8000.0, 4096, false, dsp::SimdLevel::avx2, 1.0},
    {44100.0, 17, false, dsp::SimdLevel::baseline, 0.5},
    {44100.0, 64, true, dsp::SimdLevel::avx2, 2.0},
    {96000.0, 64, false, dsp::SimdLevel::avx2, 1.0},
    {96000.0, 4096, true, dsp::SimdLevel::baseline, 1.0},
    {192000.0, 512, true, dsp::SimdLevel::avx2, 0.25},
    {192000.0, 1, true, dsp::SimdLevel::baseline, 1.0},
    {22050.0, 4096, false, dsp::SimdLevel::baseline, 1.0},
    {48000.0, 300, true, dsp::SimdLevel::baseline, 1.0},
}};

/** Runs `run(rate, block, stereo)` at every rate from 8 kHz to 192 kHz, in blocks of 1, 17, 64, 512
    and 4096 frames, mono and linked stereo, each under a trace that names the run: the sweep a
    stage without vector-width choices is held to against its per-sample loop. */
template <class Run>
void forEachRateBlockAndLayout(Run&& run) {
  for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{17}, std::size_t{64}, std::size_t{512}, std::size_t{4096}})
      for (const bool stereo : {false, true}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block << (stereo ? " stereo" : " mono"));
        run(rate, block, stereo);
      }
}

}  // namespace corvane::test
