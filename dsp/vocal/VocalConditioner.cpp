#include "dsp/vocal/VocalConditioner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

void VocalConditioner::prepare(double sampleRate) noexcept {
  sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0) : 48000.0;
  reset();
}

void VocalConditioner::reset() noexcept {
  channels_ = {};
  fullEnvelope_ = highEnvelope_ = meanSquare_ = 0.0;
  expanderGain_ = highGain_ = levellerGain_ = 1.0;
}

void VocalConditioner::setSettings(ConditionerSettings s) noexcept {
  const ConditionerSettings d{};
  s.highPassHz = sanitise(s.highPassHz, 20.0, 180.0, d.highPassHz);
  s.noiseFloorDb = sanitise(s.noiseFloorDb, -90.0, -25.0, d.noiseFloorDb);
  s.maxGateDb = sanitise(s.maxGateDb, 0.0, 36.0, d.maxGateDb);
  s.lowLevelHfCutDb = sanitise(s.lowLevelHfCutDb, 0.0, 24.0, d.lowLevelHfCutDb);
  s.hfReduceDb = sanitise(s.hfReduceDb, 0.0, 12.0, d.hfReduceDb);
  s.targetLevelDb = sanitise(s.targetLevelDb, -30.0, -10.0, d.targetLevelDb);
  s.maxBoostDb = sanitise(s.maxBoostDb, 0.0, 18.0, d.maxBoostDb);
  s.outputDb = sanitise(s.outputDb, -24.0, 12.0, d.outputDb);
  settings_ = s;
}

void VocalConditioner::process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }

void VocalConditioner::processLinked(std::span<float> left, std::span<float> right) noexcept {
  processChannels(left, right, true);
}

void VocalConditioner::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  if (n == 0) return;
  const double rate = sampleRate_;
  const ConditionerSettings& s = settings_;
  const double twoPi = 2.0 * std::numbers::pi;

  const double hpCoeff = std::exp(-twoPi * s.highPassHz / rate);
  const double lowCoeff = std::exp(-twoPi * std::min(0.21 * rate, 5200.0) / rate);
  const double fullAttack = smoothingCoefficient(0.004, rate);
  const double fullRelease = smoothingCoefficient(0.080, rate);
  const double highAttack = smoothingCoefficient(0.0015, rate);
  const double highRelease = smoothingCoefficient(0.060, rate);
  const double meanSquareCoeff = smoothingCoefficient(0.5, rate);
  const double levellerCoeff = smoothingCoefficient(0.75, rate);
  const double expanderClose = smoothingCoefficient(0.008, rate);
  const double expanderOpen = smoothingCoefficient(0.120, rate);
  const double highCut = smoothingCoefficient(0.003, rate);
  const double highRecover = smoothingCoefficient(0.090, rate);
  const double outputGain = dbToGain(s.outputDb);

  const int channelCount = stereo ? 2 : 1;
  std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};

  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t m = std::min(kChunk, n - start);
    // The filters and detectors first: they never read the gains.
    for (std::size_t i = 0; i < m; ++i) {
      double powerFull = 0.0;
      double powerHigh = 0.0;
      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        Channel& ch = channels_[k];
        const double x = std::clamp(finiteSample(data[k][start + i]), -8.0, 8.0);
        ch.highPass = hpCoeff * (ch.highPass + x - ch.previousInput);
        ch.previousInput = x;
        ch.lowBand = lowCoeff * ch.lowBand + (1.0 - lowCoeff) * ch.highPass;
        low_[k][i] = ch.lowBand;
        high_[k][i] = ch.highPass - ch.lowBand;
        powerFull += ch.highPass * ch.highPass;
        powerHigh += high_[k][i] * high_[k][i];
      }
      if (stereo) {
        powerFull *= 0.5;
        powerHigh *= 0.5;
      }
      powerFull_[i] = powerFull;
      fullEnvelopes_[i] = powerFull;
      highEnvelopes_[i] = powerHigh;
    }
    // The square roots sit off the recursions: the envelopes' targets here, two lanes at a time,
    // the mean square's root after its recursion. A chunk of odd length takes one root past its
    // end, which nothing reads.
    const auto rootsInPlace = [m](std::array<double, kChunk>& values) {
      for (std::size_t i = 0; i < m; i += 2) {
        lanes::Lanes2 v;
        lanes::loadInto(v, &values[i]);
        lanes::sqrtInto(v, v);
        lanes::storeFrom(&values[i], v);
      }
    };
    rootsInPlace(fullEnvelopes_);
    rootsInPlace(highEnvelopes_);
    for (std::size_t i = 0; i < m; ++i) {
      const double fullTarget = fullEnvelopes_[i];
      const double highTarget = highEnvelopes_[i];
      smoothTowards(fullEnvelope_, fullTarget, fullTarget > fullEnvelope_ ? fullAttack : fullRelease);
      smoothTowards(highEnvelope_, highTarget, highTarget > highEnvelope_ ? highAttack : highRelease);
      meanSquare_ = meanSquareCoeff * meanSquare_ + (1.0 - meanSquareCoeff) * powerFull_[i];
      fullEnvelopes_[i] = fullEnvelope_;
      highEnvelopes_[i] = highEnvelope_;
      meanRoot_[i] = meanSquare_;
    }
    rootsInPlace(meanRoot_);
    // Both levels' logarithms in one batch (a level gainToDb would floor goes in as 1).
    const auto loggable = [](double g) { return std::isfinite(g) && g > 0.0 ? g : 1.0; };
    const auto floored = [](double g, double lg) {
      return std::isfinite(g) && g > 0.0 ? std::max(20.0 * lg, kMinDb) : kMinDb;
    };
    for (std::size_t i = 0; i < m; ++i) {
      levelLog_[i] = loggable(fullEnvelopes_[i]);
      levelLog_[kChunk + i] = loggable(meanRoot_[i]);
    }
    vectormath::log10(std::span(levelLog_).first(m), levelLog_);
    vectormath::log10(std::span(levelLog_).subspan(kChunk, m), std::span(levelLog_).subspan(kChunk, m));
    // The gains' targets in dB, as exponents of 10 the way dbToGain takes them (its powers of ten
    // are exponentials here, within a few ulp of them).
    const auto exponentOf = [](double db) { return std::clamp(db, -300.0, 300.0) / 20.0; };
    for (std::size_t i = 0; i < m; ++i) {
      double level = floored(fullEnvelopes_[i], levelLog_[i]);
      // Within a hair of -45 dB or of 3 dB over the floor the vector logarithm may fall on the
      // other side than the C library's: there the C library decides, so the brightness cut and
      // the leveller switch on the same samples.
      if (std::abs(level + 45.0) < 1e-9 || std::abs(level - (s.noiseFloorDb + 3.0)) < 1e-9)
        level = gainToDb(fullEnvelopes_[i]);
      const double attenuation = std::clamp(s.noiseFloorDb - level, 0.0, s.maxGateDb);
      exponent_[i] = exponentOf(-attenuation);
      double brightnessCut = 0.0;
      if (level > -45.0)
        brightnessCut =
            std::clamp((highEnvelopes_[i] / std::max(1e-9, fullEnvelopes_[i]) - 0.38) / 0.32, 0.0, 1.0) * s.hfReduceDb;
      const double lowLevelCut = std::clamp((s.noiseFloorDb + 12.0 - level) / 18.0, 0.0, 1.0) * s.lowLevelHfCutDb;
      exponent_[kChunk + i] = exponentOf(-std::max(brightnessCut, lowLevelCut));
      levelling_[i] = s.leveler && level > s.noiseFloorDb + 3.0;
      const double meanLevel = floored(meanRoot_[i], levelLog_[kChunk + i]);
      exponent_[2 * kChunk + i] =
          levelling_[i] ? exponentOf(std::clamp(s.targetLevelDb - meanLevel, -12.0, s.maxBoostDb)) : 0.0;
    }
    // A gain whose exponents are all 0 over the chunk (the gate open, no cut, the leveller off) is
    // 1 throughout, as the exponentials would give it.
    for (std::size_t part = 0; part < 3; ++part) {
      const auto stretch = std::span(exponent_).subspan(part * kChunk, m);
      const auto gains = std::span(gain_).subspan(part * kChunk, m);
      if (std::ranges::all_of(stretch, [](double e) { return e == 0.0; }))
        std::ranges::fill(gains, 1.0);
      else
        vectormath::exp10(stretch, gains);
    }
    // Then the gains' recursions and the output.
    for (std::size_t i = 0; i < m; ++i) {
      const double expanderTarget = gain_[i];
      const double highTargetGain = gain_[kChunk + i];
      const double levellerTarget = levelling_[i] ? gain_[2 * kChunk + i] : 1.0;
      smoothTowards(expanderGain_, expanderTarget, expanderGain_ > expanderTarget ? expanderClose : expanderOpen);
      smoothTowards(levellerGain_, levellerTarget, levellerCoeff);
      smoothTowards(highGain_, highTargetGain, highGain_ > highTargetGain ? highCut : highRecover);
      const double gain = expanderGain_ * levellerGain_ * outputGain;
      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        data[k][start + i] = clampOutput((low_[k][i] + high_[k][i] * highGain_) * gain, 16.0);
      }
    }
  }
}

}  // namespace corvane::dsp
