// The input and output level meters. Double precision throughout; nothing allocates once prepared.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/LaneVectors.h"
#include "processor/PluginProcessor.h"

namespace lanes = corvane::dsp::lanes;

using MeterEngine = CorvaneMelodrixAudioProcessor::MeterEngine;

namespace {

constexpr double kStateLimit = 1.0e6;
constexpr double kSilentMeanSquare = 1.0e-12;
constexpr double kAverageFloor = 1.0e-20;
constexpr double kLoudnessOffsetDb = -0.691;

double smoothing(double seconds, double rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

float meanSquareToDb(double meanSquare) {
  if (!(meanSquare > kSilentMeanSquare)) return MeterEngine::kFloorDb;
  return static_cast<float>(std::clamp(10.0 * std::log10(meanSquare), static_cast<double>(MeterEngine::kFloorDb),
                                       static_cast<double>(MeterEngine::kCeilingDb)));
}

float loudnessDb(double meanSquare) {
  if (!(meanSquare > kSilentMeanSquare)) return MeterEngine::kFloorDb;
  const double level = 10.0 * std::log10(meanSquare);
  if (level < MeterEngine::kFloorDb) return MeterEngine::kFloorDb;
  const double reading = std::min(level, static_cast<double>(MeterEngine::kCeilingDb)) + kLoudnessOffsetDb;
  return static_cast<float>(
      std::clamp(reading, static_cast<double>(MeterEngine::kFloorDb), static_cast<double>(MeterEngine::kCeilingDb)));
}

}  // namespace

double MeterEngine::Section::process(double x) noexcept {
  const double y = b0 * x + z1;
  const double nextZ1 = b1 * x - a1 * y + z2;
  const double nextZ2 = b2 * x - a2 * y;
  if (!std::isfinite(y) || !std::isfinite(nextZ1) || !std::isfinite(nextZ2)) {
    // A section that has blown up starts again from silence rather than poisoning every later reading.
    z1 = 0.0;
    z2 = 0.0;
    return 0.0;
  }
  z1 = std::clamp(nextZ1, -kStateLimit, kStateLimit);
  z2 = std::clamp(nextZ2, -kStateLimit, kStateLimit);
  return std::clamp(y, -kStateLimit, kStateLimit);
}

void MeterEngine::prepare(double sampleRate) {
  const double fs = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0) : 1.0;

  // High shelf, +4 dB at 1500 Hz, shelf slope 0.7: the upper lift of the loudness weighting.
  {
    const double f0 = std::min(0.45 * fs, 1500.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / fs;
    const double a = std::pow(10.0, 4.0 / 40.0);
    const double alpha = std::sin(w0) / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / 0.7 - 1.0) + 2.0);
    const double c = std::cos(w0);
    const double twoSqrtAAlpha = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1.0) - (a - 1.0) * c + twoSqrtAAlpha;
    Section shelf;
    shelf.b0 = a * ((a + 1.0) + (a - 1.0) * c + twoSqrtAAlpha) / a0;
    shelf.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
    shelf.b2 = a * ((a + 1.0) + (a - 1.0) * c - twoSqrtAAlpha) / a0;
    shelf.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
    shelf.a2 = ((a + 1.0) - (a - 1.0) * c - twoSqrtAAlpha) / a0;
    shelf_ = {shelf, shelf};
  }
  // Second-order high-pass at 38 Hz, Q 0.5: the low cut of the loudness weighting.
  {
    const double f0 = std::min(0.45 * fs, 38.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / fs;
    const double alpha = std::sin(w0);  // sin(w0) / (2·Q) with Q = 0.5
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    Section highPass;
    highPass.b0 = (1.0 + c) / 2.0 / a0;
    highPass.b1 = -(1.0 + c) / a0;
    highPass.b2 = highPass.b0;
    highPass.a1 = -2.0 * c / a0;
    highPass.a2 = (1.0 - alpha) / a0;
    highPass_ = {highPass, highPass};
  }

  rmsCoefficient_ = smoothing(0.3, fs);
  momentaryCoefficient_ = smoothing(0.4, fs);
  shortTermCoefficient_ = smoothing(3.0, fs);

  // When the detector cannot be prepared (a rate it does not take, no memory) it reads 0 and the
  // true-peak meter shows its floor; the other readings carry on.
  (void)truePeakDetector_.prepare(fs, 2);
  reset();
}

void MeterEngine::reset() noexcept {
  for (auto* sections : {&shelf_, &highPass_})
    for (auto& section : *sections) section.z1 = section.z2 = 0.0;
  truePeakDetector_.reset();
  rms_ = momentary_ = shortTerm_ = 0.0;
  blockPeak_ = blockTruePeak_ = 0.0;
}

void MeterEngine::processBlock(const juce::AudioBuffer<float>& buffer, int numSamples) noexcept {
  if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0 || numSamples <= 0) {
    blockPeak_ = blockTruePeak_ = 0.0;
    return;
  }
  const int channels = std::min(buffer.getNumChannels(), 2);
  const int n = std::min(buffer.getNumSamples(), numSamples);
  const float* const* data = buffer.getArrayOfReadPointers();

  truePeakDetector_.resetLevels();
  truePeakDetector_.process(data, channels, n);

  // Both channels' sections run side by side as the two lanes of a vector, each lane the arithmetic
  // of `Section::process`, over chunks held on the stack. A mono block feeds the second lane
  // silence from a silent state and leaves the second channel's sections as they were.
  using lanes::Lanes2;
  const bool stereo = channels == 2;
  const std::size_t lastChannel = stereo ? 1 : 0;
  const auto laned = [stereo](const std::array<Section, 2>& s) {
    lanes::SectionLanes<Lanes2> v;
    v.b0 = Lanes2{s[0].b0, s[1].b0};
    v.b1 = Lanes2{s[0].b1, s[1].b1};
    v.b2 = Lanes2{s[0].b2, s[1].b2};
    v.a1 = Lanes2{s[0].a1, s[1].a1};
    v.a2 = Lanes2{s[0].a2, s[1].a2};
    v.s1 = Lanes2{s[0].z1, stereo ? s[1].z1 : 0.0};
    v.s2 = Lanes2{s[0].z2, stereo ? s[1].z2 : 0.0};
    return v;
  };
  lanes::SectionLanes<Lanes2> shelf = laned(shelf_), highPass = laned(highPass_);

  constexpr int kChunk = 256;
  Lanes2 x[kChunk], k[kChunk];
  const double rawWeight = 1.0 / channels;
  double samplePeak = 0.0;
  for (int start = 0; start < n; start += kChunk) {
    const int m = std::min(kChunk, n - start);
    for (int i = 0; i < m; ++i) {
      const auto finiteOrZero = [](float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; };
      x[i] = Lanes2{finiteOrZero(data[0][start + i]), stereo ? finiteOrZero(data[1][start + i]) : 0.0};
    }
    lanes::guardedCascade(shelf, highPass, x, k, static_cast<std::size_t>(m), kStateLimit);
    for (int i = 0; i < m; ++i) {
      const Lanes2 xx = x[i] * x[i], kk = k[i] * k[i];
      // Summed from 0 channel by channel as before; a silent second lane adds an exact 0.
      const double raw = (0.0 + xx[0]) + xx[1];
      const double weighted = (0.0 + kk[0]) + kk[1];
      samplePeak = std::max(samplePeak, std::max(std::abs(x[i][0]), std::abs(x[i][1])));
      // Raw power is averaged over the channels, weighted power summed: a stereo signal reads the
      // same RMS as its mono copy but 3 dB more loudness, as a loudness meter sums channels.
      rms_ += (raw * rawWeight - rms_) * rmsCoefficient_;
      momentary_ += (weighted - momentary_) * momentaryCoefficient_;
      shortTerm_ += (weighted - shortTerm_) * shortTermCoefficient_;
      if (rms_ < kAverageFloor) rms_ = 0.0;
      if (momentary_ < kAverageFloor) momentary_ = 0.0;
      if (shortTerm_ < kAverageFloor) shortTerm_ = 0.0;
    }
  }
  for (std::size_t ch = 0; ch <= lastChannel; ++ch) {
    shelf_[ch].z1 = shelf.s1[ch];
    shelf_[ch].z2 = shelf.s2[ch];
    highPass_[ch].z1 = highPass.s1[ch];
    highPass_[ch].z2 = highPass.s2[ch];
  }
  blockPeak_ = samplePeak;
  blockTruePeak_ = truePeakDetector_.levels().truePeak;
}

float MeterEngine::valueDbFor(int meterType) const noexcept {
  switch (meterType) {
    case rms:
    case k14:
    case k20:
      return meanSquareToDb(rms_);
    case lufsMomentary:
      return loudnessDb(momentary_);
    case lufsShortTerm:
      return loudnessDb(shortTerm_);
    case truePeak:
      return meanSquareToDb(blockTruePeak_ * blockTruePeak_);
    default:
      return meanSquareToDb(blockPeak_ * blockPeak_);
  }
}
