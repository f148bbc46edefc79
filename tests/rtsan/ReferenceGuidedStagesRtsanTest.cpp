/*
 * Runs four mastering stages in turn over two seconds of stereo inside a real-time scope, so that
 * an allocation, a lock or a blocking call in their processing ends the program. Preparation and
 * settings come before the scope opens, as they are not what is examined here. The stages share
 * one pair of buffers, so each block passes from stage to stage. The checks after the loop show
 * that the width correction and the vocal sizing really had work to do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/master/BassAmpStage.h"
#include "dsp/master/HighEndTextureStage.h"
#include "dsp/master/VocalSizingStage.h"
#include "dsp/master/WidthCorrectionStage.h"
#include "tests/rtsan/RealtimeScope.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

/** Two seconds of stereo whose side level jumps every second, so the width correction's window
    update and its per-sample filter redesigns both run inside the scope. */
void stereoBlock(std::vector<float>& l, std::vector<float>& r) {
  l.resize(96000);
  r.resize(96000);
  for (std::size_t n = 0; n < l.size(); ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double a = 0.3 * std::sin(2.0 * std::numbers::pi * 700.0 * t);
    // With left as a + b and right as a - b, the mid signal is a and the side signal is b. The
    // side amplitude steps from 0.05 to 0.4 at sample 48000, and the sum stays within 0.3 + 0.4 =
    // 0.7.
    const double b = (n < 48000 ? 0.05 : 0.4) * std::sin(2.0 * std::numbers::pi * 1300.0 * t);
    l[n] = static_cast<float>(a + b);
    r[n] = static_cast<float>(a - b);
  }
}

TEST(ReferenceGuidedStagesRealtime, ProcessingStaysRealtimeSafe) {
  std::vector<float> l, r;
  stereoBlock(l, r);

  BassAmpStage amp;
  amp.prepare(kRate);
  BassAmpStageSettings ampSettings;
  ampSettings.drive = 0.6;
  ampSettings.duck = 0.5;
  ampSettings.symmetry = 0.4;
  amp.setSettings(ampSettings);

  WidthCorrectionStage width;
  width.prepare(kRate);
  WidthCorrectionStageSettings widthSettings;
  widthSettings.enabled = true;
  widthSettings.targetSharePercent.fill(30.0);
  widthSettings.depth = 1.0;
  widthSettings.fluxTarget = 2.0;
  width.setSettings(widthSettings);

  HighEndTextureStage texture;
  texture.prepare(kRate);
  HighEndTextureStageSettings textureSettings;
  textureSettings.enabled = true;
  textureSettings.targetSustain = 0.9;
  textureSettings.measuredSustain = 0.8;
  textureSettings.depth = 1.0;
  textureSettings.measuredHarshness = 20.0;
  texture.setSettings(textureSettings);

  VocalSizingStage sizing;
  sizing.prepare(kRate);
  VocalSizingStageSettings sizingSettings;
  sizingSettings.enabled = true;
  sizingSettings.measuredCentreToSideDb = 6.0;
  sizingSettings.targetCentreToSideDb = 9.0;
  sizingSettings.depth = 1.0;
  sizingSettings.steadyFraction = 0.9;
  sizing.setSettings(sizingSettings);

  for (int pass = 0; pass < 2; ++pass) {  // the third window makes the width correction act
    test::RealtimeScope scope;
    for (std::size_t start = 0; start < l.size(); start += 512) {
      // 96000 is not a multiple of 512: 187 full blocks leave a last one of 256 samples, so a
      // short block is covered too.
      const std::size_t n = std::min<std::size_t>(512, l.size() - start);
      const std::span<float> left(l.data() + start, n), right(r.data() + start, n);
      amp.processLinked(left, right);
      width.processLinked(left, right);
      texture.processLinked(left, right);
      sizing.processLinked(left, right);
      // The one-channel path of the same stage runs as well, on the left buffer only.
      amp.process(left);
    }
  }
  // Two passes of two seconds give four one-second windows, one more than the width correction
  // needs to act.
  EXPECT_EQ(width.historyCount(), 4u);
  EXPECT_NE(sizing.appliedGainDb(), 0.0);
}

}  // namespace
}  // namespace corvane::dsp
