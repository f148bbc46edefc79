// The vocal overdrive's block passes (the filters over the stretches one design holds, the clipper's
// log-cosh in batches through the vector maths) against the per-sample loop they replaced, kept here
// as the reference over the stage's own settings and filter designs: over rates, block sizes, mono
// and stereo and a drive that moves, fades out and comes back, the output must stay within 1e-7 of
// it and the smoothed drive on the same value.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/VocalOverdriveStage.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The stage's settings, smoothing and filter designs, read (never written) by the reference below. */
struct VocalOverdriveStageTestAccess {
  using Design = VocalOverdriveStage::Design;
  struct Prepared {
    double smoothingCoeff, target, smoothedDrive, builtDrive;
    Design design;
  };
  static Prepared of(const VocalOverdriveStage& s) noexcept {
    return {s.smoothingCoeff_, s.driveTarget(), s.smoothedDrive_, s.builtDrive_, s.design_};
  }
  static Design designFor(const VocalOverdriveStage& s, double drive) noexcept { return s.designFor(drive); }
};

namespace {

constexpr double kKnee = 0.6;
constexpr double kWidth = 0.35;
constexpr double kStateFloor = 1e-30;

double logCosh(double y) noexcept {
  const double a = std::abs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

double clipResidual(double r) noexcept {
  const double a = std::abs(r);
  if (a <= kKnee) return 0.0;
  return std::copysign(kKnee + kWidth * std::tanh((a - kKnee) / kWidth), r) - r;
}

double clipAntiderivative(double r) noexcept {
  const double a = std::abs(r);
  if (a <= kKnee) return 0.0;
  return -(r * r - kKnee * kKnee) / 2.0 + kKnee * (a - kKnee) + kWidth * kWidth * logCosh((a - kKnee) / kWidth);
}

/** The overdrive's per-sample loop as it was, every transcendental through the C library, over the
    stage's own settings, smoothing coefficient and designs (rebuilt where the loop rebuilt them)
    and its own running state, starting where the prepared stage starts. */
class PerSampleVocalOverdrive {
 public:
  using Access = VocalOverdriveStageTestAccess;

  explicit PerSampleVocalOverdrive(const VocalOverdriveStage& stage) noexcept : stage_(stage) {
    const auto p = Access::of(stage);
    smoothedDrive_ = p.smoothedDrive;
    use(p.design);
    builtDrive_ = p.builtDrive;
  }
  void process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept { processChannels(left, right, true); }
  [[nodiscard]] double smoothedDrive() const noexcept { return smoothedDrive_; }
  /** The largest magnitude the clipper has been given so far. */
  [[nodiscard]] double largestClipperInput() const noexcept { return largestClipperInput_; }

 private:
  struct Channel {
    std::array<Biquad, 4> sections{};
    double clipperInput = 0.0;
    double clipperAntiderivative = 0.0;
  };

  void use(const Access::Design& d) noexcept {
    for (auto& ch : channels_)
      for (std::size_t q = 0; q < 4; ++q) ch.sections[q].c = d.sections[q];
    preGain_ = d.preGain;
    postGain_ = d.postGain;
  }
  void buildFilters(double drive) noexcept {
    use(Access::designFor(stage_, drive));
    builtDrive_ = drive;
  }

  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
    const auto p = Access::of(stage_);
    const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
    const double target = p.target;
    if (target == 0.0 && smoothedDrive_ <= 1e-6) {
      smoothedDrive_ = 0.0;
      return;
    }
    const int channelCount = stereo ? 2 : 1;
    std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};

    for (std::size_t i = 0; i < n; ++i) {
      smoothTowards(smoothedDrive_, target, p.smoothingCoeff);
      if (std::abs(smoothedDrive_ - builtDrive_) > 0.002) buildFilters(smoothedDrive_);
      const double wet = smoothedDrive_;
      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        Channel& ch = channels_[k];
        auto& s = ch.sections;
        const double x = finiteSample(data[k][i]);
        const double r =
            preGain_ *
            s[2].processFlushed(s[1].processFlushed(s[0].processFlushed(x, kStateFloor), kStateFloor), kStateFloor);
        largestClipperInput_ = std::max(largestClipperInput_, std::abs(r));
        const double u = clipAntiderivative(r);
        const double step = r - ch.clipperInput;
        const double residual =
            std::abs(step) >= 1e-6 ? (u - ch.clipperAntiderivative) / step : clipResidual(0.5 * (r + ch.clipperInput));
        ch.clipperInput = r;
        ch.clipperAntiderivative = u;
        const double w = s[3].processFlushed(r + residual, kStateFloor);
        data[k][i] = clampOutput(x + (w * postGain_ - x) * wet, 4.0);
      }
    }
  }

  const VocalOverdriveStage& stage_;
  double smoothedDrive_ = 0.0;
  double builtDrive_ = -1.0;
  double preGain_ = 1.0;
  double postGain_ = 1.0;
  double largestClipperInput_ = 0.0;
  std::array<Channel, 2> channels_{};
};

/** The drive at a frame of the run: a step at a quarter (so the filters are rebuilt across many
    samples and chunk edges), off from half to five eighths (the fade and the untouched bypass),
    then on at another drive. */
VocalOverdriveSettings settingsAt(std::size_t start, std::size_t frames) {
  if (start < frames / 4) return {1, 0.35};
  if (start < frames / 2) return {1, 1.0};
  if (start < 5 * frames / 8) return {0, 1.0};
  return {1, 0.6};
}

TEST(VocalOverdriveStageBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameDrive) {
  for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{17}, std::size_t{64}, std::size_t{512}, std::size_t{4096}})
      for (const bool stereo : {false, true}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block << (stereo ? " stereo" : " mono"));
        const auto frames = static_cast<std::size_t>(rate * 0.6);
        VocalOverdriveStage stage;
        stage.setSettings(settingsAt(0, frames));
        stage.prepare(rate);
        PerSampleVocalOverdrive reference(stage);
        const double worst = test::largestDifferenceSideBySide(
            stage, reference, test::sibilantVoice(rate, frames, 1.0, 1), test::sibilantVoice(rate, frames, 0.7, 2),
            stereo, block, [&](std::size_t start) { stage.setSettings(settingsAt(start, frames)); },
            [&](std::size_t index) {
              ASSERT_EQ(stage.smoothedDrive(), reference.smoothedDrive()) << "block " << index;
            });
        EXPECT_LE(worst, 1e-7);
      }
}

/** The knee at 0.6 decides whether the clipper's antiderivative is taken at all, and just past it
    the log-cosh argument is near 0, where the batch's exponential and logarithm cancel most: a
    sine's level swept in steps of a twentieth of a percent carries its crests through the knee. */
TEST(VocalOverdriveStageBlockPasses, CrestsSweptThroughTheKneeMatchThePerSampleForm) {
  constexpr double kRate = 48000.0;
  // At drive 0.5 the pre-gain is +6.5 dB and the filters leave a 1 kHz sine within a dB or two,
  // so crests of 0.2 to 0.36 reach the clipper on both sides of its knee.
  bool below = false, above = false;
  for (double level = 0.2; level < 0.36; level *= 1.0005) {
    SCOPED_TRACE(level);
    VocalOverdriveStage stage;
    stage.setSettings({1, 0.5});
    stage.prepare(kRate);
    PerSampleVocalOverdrive reference(stage);
    const double worst = test::largestDifferenceSideBySide(
        stage, reference, test::sine(1000.0, kRate, 2400, level), {}, false, 64, [](std::size_t) {},
        [](std::size_t) {});
    ASSERT_LE(worst, 1e-7);
    (reference.largestClipperInput() > kKnee ? above : below) = true;
  }
  EXPECT_TRUE(below && above) << "the sweep should carry the crests through the knee";
}

}  // namespace
}  // namespace corvane::dsp
