#include "dsp/master/SideHarmonicEnhancer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

constexpr double kTransientOffset = 1.5848931924611136;      // +2 dB of power
constexpr double kTransientScale = 1.0 / 8.415106807538887;  // 1 over the span from +2 dB to +10 dB
constexpr double kLowCut = 0.6451866107664246;               // 1 - 10^(-9/20): Low is 9 dB under High
constexpr double kSideCeiling = 0.92 / 1.08;
constexpr double kInputHeadroom = 1.0839269140212036;

double follow(double seconds, double rate) noexcept { return 1.0 - std::exp(-1.0 / (seconds * rate)); }
double onePole(double hz, double rate) noexcept { return 1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate); }

// An asymmetric soft saturation, 0.52·tanh(x) + 0.48·(tanh(x + 0.34) - tanh(0.34)), from t = tanh(x):
// the offset tanh adds even harmonics, the plain one odd harmonics. The addition theorem gives the
// offset term as t·(1 - T²)/(1 + t·T) with T = tanh(0.34), so one tanh serves both. Its values
// stay within -1.16 … 0.85, inside the ±1.25 clamp.
constexpr double kT = 0.32747739480870536;  // tanh(0.34)

double saturated(double t) noexcept { return t * (0.52 + 0.48 * (1.0 - kT * kT) / (1.0 + t * kT)); }

double inputSample(float x) noexcept { return std::clamp(finiteSample(x), -8.0, 8.0); }

}  // namespace

void SideHarmonicEnhancer::prepare(double sampleRate) noexcept {
  rate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  mixStep_ = 1.0 / std::max(0.012 * rate_, 1.0);
  side170_.coeff = onePole(170.0, rate_);
  mid190_.coeff = onePole(190.0, rate_);
  sat220_.coeff = onePole(220.0, rate_);
  mid250_.coeff = onePole(250.0, rate_);
  const double t = std::tan(std::numbers::pi * 1350.0 / rate_);
  allpassCoeff_ = std::clamp((1.0 - t) / (1.0 + t), -0.995, 0.995);
  c40_ = follow(0.04, rate_);
  c8_ = follow(0.008, rate_);
  c350_ = follow(0.35, rate_);
  cFast_ = follow(0.0025, rate_);
  cSlow_ = follow(0.08, rate_);
  reset();
}

void SideHarmonicEnhancer::reset() noexcept {
  mix_ = lowBlend_ = 0.0;
  for (OnePole* p : {&side170_, &mid190_, &sat220_, &mid250_}) p->state = 0.0;
  allpassOut_ = allpassIn_ = 0.0;
  midPower_ = sidePower_ = fastPower_ = slowPower_ = inputPower_ = newSidePower_ = 0.0;
  guard_ = 1.0;
}

void SideHarmonicEnhancer::setMode(Mode mode) noexcept {
  mode_.store(std::clamp(static_cast<std::int32_t>(mode), std::int32_t{0}, std::int32_t{2}));
}

void SideHarmonicEnhancer::process(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  const Mode mode = static_cast<Mode>(mode_.load());
  if (mode == Mode::Off && mix_ <= 0.0) return;
  const double blendTarget = mode == Mode::Low ? 1.0 : 0.0;

  // Chunk by chunk, pass by pass: the recursions on the input, one batch of tanh for both
  // saturators, the recursions on the saturated parts with the guard's target, then the guard
  // and the mix.
  // The recursions run on local copies, which the scratch's stores cannot alias.
  ChunkScratch& w = scratch_;
  const double allpassCoeff = allpassCoeff_, cFast = cFast_, cSlow = cSlow_, c40 = c40_, c8 = c8_, c350 = c350_;
  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t count = std::min(kChunk, n - start);
    OnePole side170 = side170_, mid190 = mid190_;
    double allpassIn = allpassIn_, allpassOut = allpassOut_, fastPower = fastPower_, slowPower = slowPower_;
    double midPower = midPower_, sidePower = sidePower_, inputPower = inputPower_;
    for (std::size_t i = 0; i < count; ++i) {
      const double inL = inputSample(left[start + i]);
      const double inR = inputSample(right[start + i]);
      const double s = (inL - inR) * 0.5;
      const double m = (inL + inR) * 0.5;
      w.inL[i] = inL;
      w.inR[i] = inR;
      w.side[i] = s;
      w.mid[i] = m;

      const double sideHigh = s - side170.process(s);
      const double midHigh = m - mid190.process(m);
      const double shifted = allpassCoeff * midHigh + allpassIn - allpassCoeff * allpassOut;
      allpassIn = midHigh;
      allpassOut = shifted;
      w.sideHigh[i] = sideHigh;
      w.shifted[i] = shifted;
      w.tanh[i] = std::clamp(3.2 * sideHigh, -4.0, 4.0);
      w.tanh[kChunk + i] = std::clamp(2.6 * shifted, -4.0, 4.0);

      fastPower += (m * m - fastPower) * cFast;
      slowPower += (m * m - slowPower) * cSlow;
      midPower += (m * m - midPower) * c40;
      sidePower += (s * s - sidePower) * c40;
      w.fastPower[i] = fastPower;
      w.slowPower[i] = slowPower;
      w.midPower[i] = midPower;
      w.sidePower[i] = sidePower;
      inputPower += (m * m + s * s - inputPower) * c40;
      w.inputPower[i] = inputPower;
    }
    // The transient measure and the room for the mid part need only the envelopes, so their
    // divisions and square roots run here, two lanes at a time and off the recursions. A chunk of
    // odd length computes one lane past its end, which nothing reads.
    for (std::size_t i = 0; i < count; i += 2) {
      using lanes::Lanes2;
      Lanes2 fast, slow, mid, side;
      lanes::loadInto(fast, &w.fastPower[i]);
      lanes::loadInto(slow, &w.slowPower[i]);
      lanes::loadInto(mid, &w.midPower[i]);
      lanes::loadInto(side, &w.sidePower[i]);
      Lanes2 transient = ((fast + 1e-12) / (slow + 1e-12) - kTransientOffset) * kTransientScale;
      lanes::clampUnit(transient);
      const Lanes2 floored = mid < 1e-12 ? Lanes2{1e-12, 1e-12} : mid;  // std::max(mid, 1e-12)
      Lanes2 root;
      lanes::sqrtInto(root, side / floored);
      Lanes2 room = (0.28 - root) / 0.28;
      lanes::clampUnit(room);
      lanes::storeFrom(&w.transient[i], transient);
      lanes::storeFrom(&w.roomForMid[i], room);
    }
    side170_ = side170;
    mid190_ = mid190;
    allpassIn_ = allpassIn;
    allpassOut_ = allpassOut;
    fastPower_ = fastPower;
    slowPower_ = slowPower;
    midPower_ = midPower;
    sidePower_ = sidePower;
    inputPower_ = inputPower;
    const std::span<double> sideArgs(w.tanh.data(), count), midArgs(w.tanh.data() + kChunk, count);
    vectormath::tanh(sideArgs, sideArgs);
    vectormath::tanh(midArgs, midArgs);

    for (std::size_t i = 0; i < count; ++i) {
      const double s = w.side[i];
      const double transient = w.transient[i];
      const double sideSat = std::clamp(saturated(w.tanh[i]), -1.25, 1.25);
      const double midSat = 0.56 * std::clamp(saturated(w.tanh[kChunk + i]), -1.25, 1.25);

      const double satHigh = sideSat - sat220_.process(sideSat);
      const double midPart = 0.44 * w.shifted[i] + midSat;
      const double midPartHigh = midPart - mid250_.process(midPart);
      double z = s + (0.52 * w.sideHigh[i] + 0.26 * satHigh) * (1.0 - 0.82 * transient) +
                 0.1 * w.roomForMid[i] * (1.0 - 0.94 * transient) * midPartHigh;
      z = std::isfinite(z) ? std::clamp(z, -4.0, 4.0) : 0.0;

      newSidePower_ += (z * z - newSidePower_) * c40;
      w.newSide[i] = z;
      w.guardTarget[i] = newSidePower_;
    }
    // The guard's targets from the new side power, two lanes at a time and off the recursion. The
    // one decision on a value the vector tanh reaches: within a few ulp of 1e-12 of new side power
    // the guard may wake a sample earlier or later than with the C library's tanh. A chunk of odd
    // length takes one target past its end, which nothing reads.
    for (std::size_t i = 0; i < count; i += 2) {
      using lanes::Lanes2;
      Lanes2 power, mid, input;
      lanes::loadInto(power, &w.guardTarget[i]);
      lanes::loadInto(mid, &w.midPower[i]);
      lanes::loadInto(input, &w.inputPower[i]);
      Lanes2 room = kInputHeadroom * input - mid;
      room = room < 0.0 ? Lanes2{} : room;  // std::max(room, 0.0)
      const Lanes2 ceiling = kSideCeiling * mid;
      const Lanes2 allowed = room < ceiling ? room : ceiling;  // std::min(ceiling, room)
      Lanes2 target;
      lanes::sqrtInto(target, allowed / power);
      target = target < 0.2 ? Lanes2{0.2, 0.2} : (1.0 < target ? Lanes2{1.0, 1.0} : target);
      target = power > 1e-12 ? target : Lanes2{1.0, 1.0};
      lanes::storeFrom(&w.guardTarget[i], target);
    }

    for (std::size_t i = 0; i < count; ++i) {
      const double s = w.side[i], m = w.mid[i], inL = w.inL[i], inR = w.inR[i];
      const double guardTarget = w.guardTarget[i];
      guard_ += (guardTarget - guard_) * (guardTarget < guard_ ? c8 : c350);
      double z = w.newSide[i] * guard_;

      // Low scales only what the stage adds, so it is the same effect 9 dB lower and leaves the
      // programme's own side where it was.
      // Off keeps the blend of the mode it fades out of.
      if (mode != Mode::Off)
        lowBlend_ = lowBlend_ < blendTarget ? std::min(blendTarget, lowBlend_ + mixStep_)
                                            : std::max(blendTarget, lowBlend_ - mixStep_);
      z = s + (z - s) * (1.0 - kLowCut * lowBlend_);

      mix_ = mode != Mode::Off ? std::min(1.0, mix_ + mixStep_) : std::max(0.0, mix_ - mixStep_);
      left[start + i] = clampOutput(inL + mix_ * (std::clamp(m + z, -8.0, 8.0) - inL), 8.0);
      right[start + i] = clampOutput(inR + mix_ * (std::clamp(m - z, -8.0, 8.0) - inR), 8.0);

      if (mode == Mode::Off && mix_ <= 0.0) {
        reset();
        return;  // faded out: the rest of the block passes untouched (what ran ahead is cleared)
      }
    }
  }
}

}  // namespace corvane::dsp
