#include "dsp/master/LoudnessMatcher.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {
constexpr double kInputLimit = 16.0;
constexpr double kOutputLimit = 32.0;

using lanes::Lanes4;

}  // namespace

LoudnessMatcher::LoudnessMatcher(SimdLevel widest) noexcept : kernels_(widest) {}

void LoudnessMatcher::prepare(double sampleRate) {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  // A simplified K-weighting: +4 dB high shelf near 1.68 kHz and a 38 Hz high-pass.
  const BiquadCoefficients shelf = cookbook::highShelf(std::min(1681.974, 0.45 * sampleRate_), 4.0, 1.0, sampleRate_);
  const BiquadCoefficients highPass = cookbook::highPass(std::min(38.135, 0.45 * sampleRate_), 0.5, sampleRate_);
  for (auto& b : shelf_) b.c = shelf;
  for (auto& b : highPass_) b.c = highPass;
  computeCoefficients();
  kernels_.choose();
  reset();
}

void LoudnessMatcher::computeCoefficients() noexcept {
  cWindow_ = smoothingCoefficient(settings_.windowS, sampleRate_);
  c50ms_ = smoothingCoefficient(0.05, sampleRate_);
  cAttack_ = smoothingCoefficient(settings_.attackS, sampleRate_);
  maxStepDb_ = settings_.maxRateDbPerS / sampleRate_;
  const double gate = std::pow(10.0, settings_.gateDb / 20.0);
  gatePower_ = gate * gate;
}

void LoudnessMatcher::reset() noexcept {
  for (auto& b : shelf_) b.reset();
  for (auto& b : highPass_) b.reset();
  gateEstimate_ = referencePower_ = outputPower_ = 0.0;
  differenceDb_ = gainDb_ = 0.0;
  offsetDb_ = settings_.offsetDb;
  gateOpen_ = false;
  started_ = false;
  appliedTotalDb_ = 0.0;
  appliedGain_ = 1.0;
}

void LoudnessMatcher::setSettings(const LoudnessMatcherSettings& s) noexcept {
  settings_.windowS = sanitise(s.windowS, 1.0, 30.0, 3.0);
  settings_.attackS = sanitise(s.attackS, 0.25, 20.0, 0.85);
  settings_.maxRateDbPerS = sanitise(s.maxRateDbPerS, 0.1, 6.0, 3.0);
  settings_.gateDb = sanitise(s.gateDb, -80.0, -30.0, -55.0);
  settings_.offsetDb = sanitise(s.offsetDb, -3.0, 3.0, 0.0);
  computeCoefficients();
  if (!started_) offsetDb_ = settings_.offsetDb;
}

void LoudnessMatcher::run(const float* refL, const float* refR, float* outL, float* outR, std::size_t frames) noexcept {
  started_ = true;
  const int channels = refR != nullptr ? 2 : 1;
  for (std::size_t start = 0; start < frames; start += kChunk) {
    const std::size_t n = std::min(kChunk, frames - start);
    const float* refs[2] = {refL + start, refR != nullptr ? refR + start : nullptr};
    float* outs[2] = {outL + start, outR != nullptr ? outR + start : nullptr};
    runChunk(refs, outs, channels, n);
  }
}

void LoudnessMatcher::runChunk(const float* refs[2], float* outs[2], int channels, std::size_t frames) noexcept {
  // 1. Weighted powers, averaged over the channels. The four weightings (reference left and right,
  // output left and right) run side by side as the lanes of one vector, each lane the arithmetic
  // of `Biquad::processGuarded` on its clamped, finite input; a mono chunk runs silence from a
  // silent state in the right-hand lanes and leaves their sections as they were.
  const bool stereo = channels == 2;
  lanes::SectionLanes<Lanes4> shelf, highPass;
  for (std::size_t l = 0; l < 4; ++l) {
    const bool used = stereo || l % 2 == 0;
    for (auto [sections, laned] : {std::pair{&shelf_, &shelf}, std::pair{&highPass_, &highPass}}) {
      const Biquad& b = (*sections)[l];
      laned->b0[l] = b.c.b0;
      laned->b1[l] = b.c.b1;
      laned->b2[l] = b.c.b2;
      laned->a1[l] = b.c.a1;
      laned->a2[l] = b.c.a2;
      laned->s1[l] = used ? b.s1 : 0.0;
      laned->s2[l] = used ? b.s2 : 0.0;
    }
  }
  const float* right[2] = {refs[stereo ? 1 : 0], outs[stereo ? 1 : 0]};
  for (std::size_t n = 0; n < frames; ++n) {
    const double x = std::clamp(finiteSample(refs[0][n]), -kInputLimit, kInputLimit);
    const double y = std::clamp(finiteSample(outs[0][n]), -kInputLimit, kInputLimit);
    const double xr = stereo ? std::clamp(finiteSample(right[0][n]), -kInputLimit, kInputLimit) : 0.0;
    const double yr = stereo ? std::clamp(finiteSample(right[1][n]), -kInputLimit, kInputLimit) : 0.0;
    clampedOut_[0][n] = y;
    clampedOut_[1][n] = yr;
    weightingIn_[n] = Lanes4{x, xr, y, yr};
  }
  const auto guarded = [](auto& first, auto& second, const auto* in, auto* out, std::size_t count) {
    lanes::guardedCascade(first, second, in, out, count, 1e6);
    return true;
  };
  kernels_.run([&]<typename V> {
    lanes::fourLaneCascade<V, kChunkFrames>(shelf, highPass, weightingIn_.data(), weightingOut_.data(), frames,
                                            guarded);
  });
  for (std::size_t l = 0; l < 4; ++l) {
    if (!stereo && l % 2 == 1) continue;
    shelf_[l].s1 = shelf.s1[l];
    shelf_[l].s2 = shelf.s2[l];
    highPass_[l].s1 = highPass.s1[l];
    highPass_[l].s2 = highPass.s2[l];
  }

  // The gate and the estimates depend on the powers alone, so they run here too, leaving only
  // the ratios whose logarithms the gain needs.
  std::size_t measured = 0;
  for (std::size_t n = 0; n < frames; ++n) {
    const Lanes4 k = weightingOut_[n] * weightingOut_[n];
    // Summed from 0 channel by channel as before; a silent lane adds an exact 0.
    double wr = (0.0 + k[0]) + k[1], wo = (0.0 + k[2]) + k[3];
    wr /= channels;
    wo /= channels;
    // Gate on the reference; the estimates move only while it is open, so pauses do not pump.
    gateEstimate_ = c50ms_ * gateEstimate_ + (1.0 - c50ms_) * wr;
    gateOpen_ = std::isfinite(gateEstimate_) && gateEstimate_ > gatePower_;
    Step step = Step::gateClosed;
    if (gateOpen_) {
      referencePower_ = cWindow_ * referencePower_ + (1.0 - cWindow_) * wr;
      outputPower_ = cWindow_ * outputPower_ + (1.0 - cWindow_) * wo;
      step = Step::held;
      if (!std::isfinite(referencePower_) || !std::isfinite(outputPower_)) {
        referencePower_ = outputPower_ = 0.0;
        step = Step::cleared;
      } else if (referencePower_ > 1e-18 && outputPower_ > 1e-18) {
        ratios_[measured++] = referencePower_ / outputPower_;
        step = Step::measured;
      }
    }
    steps_[n] = step;
  }

  // 2. The difference's logarithms in one batch.
  vectormath::log10(std::span<const double>(ratios_.data(), measured), std::span<double>(logs_.data(), measured));

  // 3. The rate-limited gain and the offset, frame by frame; which totals need a new power.
  std::size_t moved = 0;
  for (std::size_t n = 0, m = 0; n < frames; ++n) {
    const Step step = steps_[n];
    if (step != Step::gateClosed) {
      if (step == Step::cleared) {
        differenceDb_ = 0.0;
      } else if (step == Step::measured) {
        differenceDb_ = std::clamp(10.0 * logs_[m], -6.0, 6.0);
        // Errors within 0.01 dB leave the gain alone: near that edge the batch's last-place
        // rounding could decide otherwise than the C library, so there the C library decides.
        if (std::abs(std::abs(differenceDb_ - gainDb_) - 0.01) < 1e-9)
          differenceDb_ = std::clamp(10.0 * std::log10(ratios_[m]), -6.0, 6.0);
        ++m;
      }
      double error = differenceDb_ - gainDb_;
      error = std::abs(error) <= 0.01 ? 0.0 : error * (1.0 - cAttack_);
      gainDb_ = std::clamp(gainDb_ + std::clamp(error, -maxStepDb_, maxStepDb_), -6.0, 6.0);
      if (!std::isfinite(gainDb_)) gainDb_ = 0.0;
    }
    offsetDb_ = c50ms_ * offsetDb_ + (1.0 - c50ms_) * settings_.offsetDb;
    if (std::abs(offsetDb_ - settings_.offsetDb) < 1e-9) offsetDb_ = settings_.offsetDb;
    const double total = offsetDb_ + gainDb_;
    // The gain rests most of the time: only the frames where the total moved need a power.
    GainMove move = GainMove::resting;
    if (total != appliedTotalDb_) {
      appliedTotalDb_ = total;
      move = total < -6.0 ? GainMove::toFloor : GainMove::toPower;
      if (move == GainMove::toPower) exponents_[moved++] = std::min(total, 6.0) / 20.0;
    }
    gainMoves_[n] = move;
  }

  // 4. The moved gains' powers in one batch, then applied.
  vectormath::exp10(std::span<const double>(exponents_.data(), moved), std::span<double>(powers_.data(), moved));
  for (std::size_t n = 0, p = 0; n < frames; ++n) {
    if (gainMoves_[n] == GainMove::toFloor)
      appliedGain_ = 0.5011872336272722;
    else if (gainMoves_[n] == GainMove::toPower)
      appliedGain_ = powers_[p++];
    const double gain = appliedGain_;
    for (std::size_t ch = 0; ch < static_cast<std::size_t>(channels); ++ch)
      outs[ch][n] = clampOutput(clampedOut_[ch][n] * gain, kOutputLimit);
  }
}

void LoudnessMatcher::process(std::span<const float> reference, std::span<float> output) noexcept {
  const std::size_t frames = std::min(reference.size(), output.size());
  if (frames > 0) run(reference.data(), nullptr, output.data(), nullptr, frames);
}

void LoudnessMatcher::processLinked(std::span<const float> referenceLeft, std::span<const float> referenceRight,
                                    std::span<float> outputLeft, std::span<float> outputRight) noexcept {
  const std::size_t frames =
      std::min({referenceLeft.size(), referenceRight.size(), outputLeft.size(), outputRight.size()});
  if (frames > 0) run(referenceLeft.data(), referenceRight.data(), outputLeft.data(), outputRight.data(), frames);
}

}  // namespace corvane::dsp
