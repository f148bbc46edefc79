/*
 * Turns a stream of samples into one key and one tempo estimate, each with a confidence. Each
 * sample feeds two paths: a decimated signal drives the pitch resonators and band filters, while
 * the full-rate signal supplies hop energy for the onset curve. Completed frames and hops are
 * folded into running sums, so the final estimate reads only those sums and the onset ring.
 * `prepare` must run first, because `process` ignores samples until it has. The estimate starts
 * either when the target count is reached outside capture or when `finishFullSourceCapture` is
 * called, and the public results keep their "none" values whenever a threshold is missed.
 */
#include "analysis/MusicProfiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "analysis/NoteNames.h"
#include "dsp/DspConventions.h"

namespace corvane::analysis {

namespace {

// Krumhansl-Kessler key profiles, index 0 = the tonic.
constexpr std::array<double, 12> majorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> minorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

constexpr double kInputLimit = 8.0;

/** Pearson's correlation of the chroma rotated to `tonic` with a key profile. */
double profileCorrelation(const std::array<double, 12>& chroma, const std::array<double, 12>& profile, int tonic) {
  double meanC = 0.0, meanP = 0.0;
  for (int i = 0; i < 12; ++i) {
    meanC += chroma[static_cast<std::size_t>((tonic + i) % 12)];
    meanP += profile[static_cast<std::size_t>(i)];
  }
  meanC /= 12.0;
  meanP /= 12.0;
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double dc = chroma[static_cast<std::size_t>((tonic + i) % 12)] - meanC;
    const double dp = profile[static_cast<std::size_t>(i)] - meanP;
    sxy += dc * dp;
    sxx += dc * dc;
    syy += dp * dp;
  }
  const double root = std::sqrt(sxx * syy);
  // A flat chroma has no variance, so it scores 0 here instead of dividing by zero.
  return root > 1e-18 ? sxy / root : 0.0;
}

// Bell curve over BPM, 1 at 118 and about 0.61 at 72 or 164, one width of 46 away on either side.
double tempoPrior(double bpm) noexcept {
  const double z = (bpm - 118.0) / 46.0;
  return std::exp(-0.5 * z * z);
}

// Saturates instead of wrapping, so a count used as a divisor or threshold can't fall back to 0.
void increment(std::uint64_t& count) noexcept {
  if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
}

// The finite test has to come before the clamp: a NaN passes through `std::clamp` and would then
// stay in every running sum it touched.
double sanitise(float value) noexcept {
  const double x = static_cast<double>(value);
  return std::isfinite(x) ? std::clamp(x, -kInputLimit, kInputLimit) : 0.0;
}

}  // namespace

void MusicProfiler::prepare(double sampleRate, double seconds) {
  // Non-finite values are replaced before clamping, since clamping does not remove a NaN.
  sampleRate_ = std::clamp(std::isfinite(sampleRate) ? sampleRate : 48000.0, 8000.0, 384000.0);
  seconds_ = std::clamp(std::isfinite(seconds) ? seconds : 12.0, 2.0, 30.0);
  targetCount_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds_ * sampleRate_)));
  // At 48 kHz this gives 4 and an analysis rate of 12 kHz, at 44.1 kHz it gives 3 and 14.7 kHz.
  // Rates below 12 kHz floor to 0 and are raised to 1, meaning no decimation.
  decimation_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(sampleRate_ / 12000.0)));
  analysisRate_ = sampleRate_ / decimation_;
  frameLength_ = std::max<std::size_t>(512, static_cast<std::size_t>(std::llround(0.128 * analysisRate_)));
  // Counted in input samples, not decimated ones: 480 at 48 kHz. The frame length above is in
  // decimated samples, 1536 at that rate.
  hopLength_ = std::max<std::uint64_t>(32, static_cast<std::uint64_t>(std::llround(0.01 * sampleRate_)));
  const double hopsPerSecond = sampleRate_ / static_cast<double>(hopLength_);
  // Longest beat period searched, in hops, with two spare. At 100 hops per second, 55 BPM is
  // 109.09 hops, which rounds up to 110 and gives 112. The cap keeps every lag inside the ring and
  // the lag table.
  lagLimit_ = std::min<std::size_t>(static_cast<std::size_t>(std::ceil(hopsPerSecond * 60.0 / 55.0)) + 2, 4095);
  // Pairs are gathered to twice the search limit (226 for 112) because `estimateTempo` also looks
  // at the double of each lag.
  pairLagLimit_ = 2 * lagLimit_ >= 4093 ? 4095 : 2 * lagLimit_ + 2;

  for (int k = 0; k < kPitches; ++k) {
    // k = 0 is MIDI 36, about 65.4 Hz, and k = 33 is MIDI 69, 440 Hz. The step angle below is per
    // decimated sample, so it depends on `analysisRate_`.
    const double frequency = 440.0 * std::pow(2.0, (36.0 + k - 69.0) / 12.0);
    const double w = 2.0 * std::numbers::pi * frequency / analysisRate_;
    cosW_[static_cast<std::size_t>(k)] = std::cos(w);
    sinW_[static_cast<std::size_t>(k)] = std::sin(w);
  }
  window_.resize(frameLength_);
  for (std::size_t n = 0; n < frameLength_; ++n)
    window_[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(n) + 0.5) /
                                      static_cast<double>(frameLength_));

  // The eight centres are spaced geometrically from 55 Hz to `fmax`. At an analysis rate of 12 kHz
  // `fmax` is 1440 Hz and neighbouring centres differ by a factor of about 1.59.
  const double fmax = std::min(0.12 * analysisRate_, 5000.0);
  const double ratio = fmax > 55.0 ? std::pow(fmax / 55.0, 1.0 / 7.0) : 1.0;
  for (int k = 0; k < kBands; ++k) {
    const double centre = 55.0 * std::pow(ratio, k);
    const double x = std::clamp(centre / analysisRate_, 1e-5, 0.15);
    // The coefficient is held to 0.6. A centre at 0.12 of the rate would give about 0.74, so the
    // top band is tuned somewhat lower than its nominal centre.
    const double f = 2.0 * std::sin(std::numbers::pi * x);
    bands_[static_cast<std::size_t>(k)] = BandFilter{f < 0.6 ? f : 0.6, 1.0, 0.0, 0.0, 0.0, 0.0};
  }
  hopBandSamples_ = 0;

  onsets_.assign(kOnsetRing, 0.0);
  lagSums_.assign(kOnsetRing, LagAccumulator{});
  lagScores_.assign(lagLimit_ + 1, 0.0);
  ranked_.assign(lagLimit_ + 1, Ranked{0.0, 0.0});
  // Read once here so the audio thread never looks at the environment.
  keyDebug_ = std::getenv("CV_KEY_DEBUG") != nullptr;
  tempoDebug_ = std::getenv("CV_TEMPO_DEBUG") != nullptr;
  prepared_ = true;
  reset();
}

// Leaves the configuration and `capturing_` alone; the two callers differ only in how they set
// that flag afterwards. It refills existing storage without resizing, so it does not allocate.
void MusicProfiler::clearMeasurement() noexcept {
  consumed_ = 0;
  consumedEnergy_ = 0.0;
  decimationCounter_ = 0;
  decimationSum_ = 0.0;
  framePosition_ = 0;
  frameEnergy_ = 0.0;
  // Each phasor starts at 1 + 0i, because rotating a zero phasor would leave it at zero and the
  // resonators would measure nothing.
  phasorRe_.fill(1.0);
  phasorIm_.fill(0.0);
  sumRe_.fill(0.0);
  sumIm_.fill(0.0);
  chroma_.fill(0.0);
  chromaFrames_ = 0;
  chromaWeight_ = 0.0;
  hopSamples_ = 0;
  hopEnergy_ = 0.0;
  slowEnvelope_ = fastEnvelope_ = 0.0;
  std::fill(onsets_.begin(), onsets_.end(), 0.0);
  std::fill(lagSums_.begin(), lagSums_.end(), LagAccumulator{});
  onsetCount_ = 0;
  writePosition_ = 0;
  onsetSum_ = onsetSumSquares_ = 0.0;
  keyTonic = -1;
  mode = MusicMode::None;
  bpm = 0.0;
  keyConfidence = tempoConfidence = 0.0;
  finished = false;
}

void MusicProfiler::reset() noexcept {
  clearMeasurement();
  capturing_ = false;
}

void MusicProfiler::beginFullSourceCapture() noexcept {
  clearMeasurement();
  capturing_ = true;
}

void MusicProfiler::finishFullSourceCapture() noexcept {
  // Marking the estimate made keeps a second finish from estimating again and later samples from
  // ending a new estimate on their own.
  if (prepared_ && !finished) estimate();
  capturing_ = false;
}

// The partial frame and hop are flushed first so the end of the material counts in both estimates.
void MusicProfiler::estimate() noexcept {
  flush();
  finished = true;
  estimateKey();
  estimateTempo();
}

// Returns 0 before `prepare`, when the target is still 0, and stays at 1 while a capture runs past
// the analysis length.
double MusicProfiler::progress() const noexcept {
  if (targetCount_ == 0) return 0.0;
  return std::min(1.0, static_cast<double>(consumed_) / static_cast<double>(targetCount_));
}

void MusicProfiler::process(std::span<const float> samples) noexcept {
  // Decaying filter states in silence would otherwise turn denormal and slow every step down.
  const dsp::ScopedDenormalFlush noDenormals;
  if (!prepared_) return;
  for (const float v : samples) {
    // Tested per sample because `processFrame` can finish the measurement in mid-block; the rest
    // of the block is then dropped.
    if (finished) return;
    processFrame(sanitise(v));
  }
}

void MusicProfiler::process(std::span<const float> left, std::span<const float> right) noexcept {
  // Decaying filter states in silence would otherwise turn denormal and slow every step down.
  const dsp::ScopedDenormalFlush noDenormals;
  if (!prepared_) return;
  const std::size_t longer = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < longer && !finished; ++i) {
    if (i < left.size() && i < right.size()) {
      const double l = sanitise(left[i]), r = sanitise(right[i]);
      // Taking the louder of the two keeps material that cancels in mono: left 0.5 and right -0.5
      // give mid 0 and side 0.5, so the side is used.
      const double mid = 0.5 * (l + r), side = 0.5 * (l - r);
      processFrame(std::abs(side) > std::abs(mid) ? side : mid);
    } else {
      processFrame(sanitise(i < left.size() ? left[i] : right[i]));
    }
  }
}

void MusicProfiler::processFrame(double x) noexcept {
  consumedEnergy_ += x * x;
  decimationSum_ += x;
  if (++decimationCounter_ == decimation_) {
    // The mean of the group is passed on, so the averaging also acts as a simple low-pass ahead of
    // the rate reduction.
    processChromaSample(decimationSum_ / decimation_);
    decimationCounter_ = 0;
    decimationSum_ = 0.0;
  }
  hopEnergy_ += x * x;
  if (++hopSamples_ == hopLength_) finishOnsetHop();
  increment(consumed_);
  // Checked after the sample has reached both paths, so the last sample of the analysis length is
  // part of the estimate. Capture suppresses this ending.
  if (consumed_ >= targetCount_ && !capturing_ && !finished) estimate();
}

void MusicProfiler::processChromaSample(double y) noexcept {
  frameEnergy_ += y * y;
  for (auto& b : bands_) {
    // Chamberlin state-variable filter, band-pass output.
    const double band = b.band + b.f * (y - b.low - b.damping * b.band);
    const double low = b.low + b.f * band;
    // A filter that has run to a non-finite state restarts from zero and adds nothing for this
    // sample, so it can't spoil the hop sum.
    if (!std::isfinite(band) || !std::isfinite(low)) {
      b.band = b.low = 0.0;
      continue;
    }
    b.band = band;
    b.low = low;
    b.hopSum += std::abs(band);
  }
  ++hopBandSamples_;

  // Each resonator correlates the windowed frame with a rotating phasor at its pitch. Restarting
  // the phasors every frame also keeps rounding drift in their length from building up.
  const double yw = y * window_[framePosition_];
  for (std::size_t k = 0; k < kPitches; ++k) {
    const double re = phasorRe_[k], im = phasorIm_[k];
    sumRe_[k] += yw * re;
    sumIm_[k] += yw * im;
    phasorRe_[k] = re * cosW_[k] - im * sinW_[k];
    phasorIm_[k] = im * cosW_[k] + re * sinW_[k];
  }
  if (++framePosition_ == frameLength_) finishChromaFrame();
}

void MusicProfiler::finishChromaFrame() noexcept {
  const std::size_t n = framePosition_;
  // A frame under a quarter of its length is too short to separate pitches. `flush` applies the
  // same limit before it calls.
  if (n < std::max<std::size_t>(64, frameLength_ / 4)) return;
  std::array<double, kPitches> magnitude{};
  for (std::size_t k = 0; k < kPitches; ++k)
    magnitude[k] = std::sqrt(sumRe_[k] * sumRe_[k] + sumIm_[k] * sumIm_[k]) / static_cast<double>(n);
  // The 16th smallest magnitude stands for the frame's noise floor.
  std::array<double, kPitches> sorted = magnitude;
  std::nth_element(sorted.begin(), sorted.begin() + 15, sorted.end());
  const double floor = sorted[15];
  std::array<double, 12> frameChroma{};
  double total = 0.0;
  for (std::size_t k = 0; k < kPitches; ++k) {
    // Only what stands clearly above the floor counts, and the root compresses it so that one
    // strong partial does not swamp the others. With floor 0.01 and magnitude 0.0535, the excess
    // of 0.04 becomes 0.2.
    const double w = std::sqrt(std::max(magnitude[k] - 1.35 * floor, 0.0));
    // The lowest pitch is a C, so k modulo 12 is directly the pitch class, with 0 = C.
    frameChroma[k % 12] += w;
    total += w;
  }
  const double rms = std::sqrt(frameEnergy_ / static_cast<double>(n));
  if (rms > 2e-5 && total > 1e-7) {
    // Dividing by `total` makes each frame add exactly `weight` to the chroma. An RMS of 0.0125
    // counts half, and from 0.025 upwards louder frames gain no further influence.
    const double weight = std::clamp(rms / 0.025, 0.15, 1.0);
    for (std::size_t c = 0; c < 12; ++c) chroma_[c] += weight * frameChroma[c] / total;
    increment(chromaFrames_);
    chromaWeight_ += weight;
  }
  framePosition_ = 0;
  frameEnergy_ = 0.0;
  phasorRe_.fill(1.0);
  phasorIm_.fill(0.0);
  sumRe_.fill(0.0);
  sumIm_.fill(0.0);
}

void MusicProfiler::finishOnsetHop() noexcept {
  if (hopSamples_ == 0) return;
  const double rms = std::sqrt(hopEnergy_ / static_cast<double>(hopSamples_));
  double flux = 0.0, sum = 0.0;
  if (hopBandSamples_ > 0) {
    const double m = static_cast<double>(hopBandSamples_);
    for (auto& b : bands_) {
      const double mean = b.hopSum / m;
      // Only rising bands count, so a decaying note adds no flux. As the means are never negative,
      // flux divided by their sum stays between 0 and 1.
      flux += std::max(mean - b.previousMean, 0.0);
      sum += mean;
      b.previousMean = mean;
      b.hopSum = 0.0;
    }
    hopBandSamples_ = 0;
  }
  const double relativeFlux = sum > 1e-12 ? flux / sum : 0.0;
  // Geometric mean of the excess over both envelopes, so the level must exceed both or the rise is
  // 0. RMS 0.2 against fast 0.1 and slow 0.05 gives sqrt(0.1 * 0.141), about 0.119. The envelopes
  // must still be those of earlier hops here, which is why they are updated last.
  const double rise = std::sqrt(std::max(rms - fastEnvelope_, 0.0) * std::max(rms - 1.18 * slowEnvelope_, 0.0));
  const double onset = (rms > 1e-5 ? relativeFlux * rms : 0.0) + rise;

  // Every pair (this onset, the one L hops before it) goes into the running sums of lag L, so the
  // correlation stays exact over a capture far longer than the ring.
  const std::size_t lags = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::min<std::uint64_t>(onsetCount_, pairLagLimit_), kOnsetRing));
  // Runs before the new onset is stored, so lag 1 is the slot just behind `writePosition_`.
  for (std::size_t lag = 1; lag <= lags; ++lag) {
    const double previous = onsets_[(writePosition_ + kOnsetRing - lag) % kOnsetRing];
    LagAccumulator& a = lagSums_[lag];
    a.sumX += onset;
    a.sumY += previous;
    a.sumXX += onset * onset;
    a.sumYY += previous * previous;
    a.sumXY += onset * previous;
    increment(a.pairs);
  }
  onsets_[writePosition_] = onset;
  writePosition_ = (writePosition_ + 1) % kOnsetRing;
  increment(onsetCount_);
  onsetSum_ += onset;
  onsetSumSquares_ += onset * onset;

  // The slow envelope climbs gently (0.96) and falls faster (0.9), so it lags behind an attack but
  // recovers before the next one.
  const double t = rms > slowEnvelope_ ? 0.96 : 0.9;
  slowEnvelope_ = t * slowEnvelope_ + (1.0 - t) * rms;
  fastEnvelope_ = 0.68 * fastEnvelope_ + 0.32 * rms;
  hopSamples_ = 0;
  hopEnergy_ = 0.0;
}

// The decimation remainder goes first because it still feeds both the chroma frame and the band
// sums of the open hop. It is divided by the samples actually gathered, not by the full factor.
void MusicProfiler::flush() noexcept {
  if (decimationCounter_ > 0) {
    processChromaSample(decimationSum_ / decimationCounter_);
    decimationCounter_ = 0;
    decimationSum_ = 0.0;
  }
  if (framePosition_ >= std::max<std::size_t>(64, frameLength_ / 4)) finishChromaFrame();
  if (hopSamples_ > 0) finishOnsetHop();
}

void MusicProfiler::estimateKey() noexcept {
  const double level = std::sqrt(consumedEnergy_ / static_cast<double>(std::max<std::uint64_t>(consumed_, 1)));
  // Near silence or too little material leaves the key at none. Frames at the lowest weight of
  // 0.15 need seven to reach the total of 1.
  if (level < 4e-5 || chromaFrames_ < 6 || chromaWeight_ < 1.0) return;
  double total = 0.0;
  for (double c : chroma_) total += c;
  if (!(total > 1e-9)) return;
  std::array<double, 12> chroma{};
  for (std::size_t c = 0; c < 12; ++c) chroma[c] = chroma_[c] / total;

  struct Candidate {
    double correlation;
    int tonic;
    bool minor;
  };
  std::array<Candidate, 24> candidates{};
  double best = -std::numeric_limits<double>::infinity();
  int tonic = -1;
  MusicMode bestMode = MusicMode::None;
  for (int t = 0; t < 12; ++t) {
    const double major = profileCorrelation(chroma, majorProfile, t);
    const double minor = profileCorrelation(chroma, minorProfile, t);
    candidates[static_cast<std::size_t>(2 * t)] = {major, t, false};
    candidates[static_cast<std::size_t>(2 * t + 1)] = {minor, t, true};
    // Strict comparisons mean that on equal correlations the lower tonic wins, and major wins over
    // minor.
    if (major > best) {
      best = major;
      tonic = t;
      bestMode = MusicMode::Major;
    }
    if (minor > best && minor > major) {
      best = minor;
      tonic = t;
      bestMode = MusicMode::Minor;
    }
  }

  if (tonic >= 0) {
    // Close major/minor calls are settled by the third above the tonic.
    const double other = bestMode == MusicMode::Major ? profileCorrelation(chroma, minorProfile, tonic)
                                                      : profileCorrelation(chroma, majorProfile, tonic);
    const double lead = best - other;
    // Below a lead of 0.08 the mode may change, but `tonic` and `best` stay. For example, a minor
    // third of 0.06 and a major third of 0.10 give d = 0.25, which selects major; between -0.15
    // and 0.15 the correlation's choice stands.
    if (std::isfinite(lead) && lead < 0.08) {
      const double minorThird = chroma[static_cast<std::size_t>((tonic + 3) % 12)];
      const double majorThird = chroma[static_cast<std::size_t>((tonic + 4) % 12)];
      const double thirds = minorThird + majorThird;
      if (std::isfinite(thirds) && thirds > 1e-9) {
        const double d = (majorThird - minorThird) / thirds;
        if (d >= 0.15)
          bestMode = MusicMode::Major;
        else if (d <= -0.15)
          bestMode = MusicMode::Minor;
      }
    }
  }

  if (keyDebug_) {
    // Highest first; equal correlations keep the order they were scored in (the sort must not
    // allocate, so the tie-break is spelled out instead of asking for a stable sort).
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.correlation != b.correlation) return a.correlation > b.correlation;
      return a.tonic != b.tonic ? a.tonic < b.tonic : !a.minor && b.minor;
    });
    std::fprintf(stderr, "  KEY top candidates:\n");
    for (std::size_t i = 0; i < 6; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%s %s", kNoteNames[static_cast<std::size_t>(candidates[i].tonic)],
                    candidates[i].minor ? "minor" : "major");
      std::fprintf(stderr, "    %-9s correlation %.6f\n", name, candidates[i].correlation);
    }
  }

  if (tonic < 0 || !(best > 0.34)) return;
  // A correlation of 0.6 gives 0.64 once 18 frames are in, and half that with 9 frames. The
  // minimum of 0.34 with only 6 frames yields 0.04 and is rejected below.
  const double confidence =
      std::clamp((best - 0.28) * 2.0, 0.0, 1.0) * std::min(static_cast<double>(chromaFrames_) / 18.0, 1.0);
  if (confidence >= 0.08) {
    keyTonic = tonic;
    mode = bestMode;
    keyConfidence = std::min(confidence, 1.0);
  }
}

double MusicProfiler::tempoCorrelation(std::uint64_t lag, double mean) const noexcept {
  const std::uint64_t n = onsetCount_;
  if (lag == 0 || lag >= n) return 0.0;
  double r = 0.0;
  if (n <= kOnsetRing) {
    // The ring still holds every onset in order: the direct correlation about the global mean.
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (std::size_t i = static_cast<std::size_t>(lag); i < n; ++i) {
      const double x = onsets_[i] - mean, y = onsets_[i - lag] - mean;
      sxy += x * y;
      sxx += x * x;
      syy += y * y;
    }
    const double root = std::sqrt(sxx * syy);
    if (!(root > 1e-16)) return 0.0;
    r = sxy / root;
  } else {
    // Past the ring's length only the running sums cover the whole material. Each side of the pair
    // is centred on its own mean here, and rounding that would push a variance below 0 is cut off
    // before the root.
    if (lag > 4095) return 0.0;
    const LagAccumulator& a = lagSums_[static_cast<std::size_t>(lag)];
    if (a.pairs < 2) return 0.0;
    const double k = static_cast<double>(a.pairs);
    const double root =
        std::sqrt(std::max(a.sumXX - a.sumX * a.sumX / k, 0.0) * std::max(a.sumYY - a.sumY * a.sumY / k, 0.0));
    if (!(root > 1e-16)) return 0.0;
    r = (a.sumXY - a.sumX * a.sumY / k) / root;
  }
  return std::isfinite(r) ? std::clamp(r, -1.0, 1.0) : 0.0;
}

// Offset 0 is the newest onset. Adding the ring size first keeps the unsigned subtraction from
// wrapping.
double MusicProfiler::onsetBack(std::size_t offset) const noexcept {
  return onsets_[(writePosition_ + kOnsetRing - 1 - offset) % kOnsetRing];
}

double MusicProfiler::alternatePositionRatio(std::size_t lag) const noexcept {
  const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(onsetCount_, kOnsetRing));
  if (lag <= 1 || m < 4 * lag) return 1.0;
  const std::size_t beats = std::min<std::size_t>(m / lag - 1, 64);
  if (beats < 4) return 1.0;
  const auto at = [&](std::size_t offset) { return offset < m ? onsetBack(offset) : 0.0; };
  std::size_t bestPhase = 0;
  double bestSum = -std::numeric_limits<double>::infinity();
  // The phase with the largest onset sum over all beats is taken as the beat position.
  for (std::size_t p = 0; p < lag; ++p) {
    double sum = 0.0;
    for (std::size_t q = 0; q < beats; ++q) sum += at(p + q * lag);
    if (sum > bestSum) {
      bestSum = sum;
      bestPhase = p;
    }
  }
  double odd = 0.0, even = 0.0;
  std::size_t oddCount = 0, evenCount = 0;
  for (std::size_t q = 0; q < beats; ++q) {
    const double v = at(bestPhase + q * lag);
    if (q % 2 == 1) {
      odd += v;
      ++oddCount;
    } else {
      even += v;
      ++evenCount;
    }
  }
  if (oddCount == 0 || evenCount == 0) return 1.0;
  const double evenMean = even / static_cast<double>(evenCount);
  if (!(evenMean > 1e-12)) return 1.0;
  return std::clamp((odd / static_cast<double>(oddCount)) / evenMean, 0.0, 4.0);
}

void MusicProfiler::estimateTempo() noexcept {
  const std::uint64_t n = onsetCount_;
  // About two seconds of hops; with fewer, or with a nearly flat onset curve, the tempo stays at
  // none.
  if (n < 200) return;
  const double mean = onsetSum_ / static_cast<double>(n);
  const double spread = onsetSumSquares_ / static_cast<double>(n) - mean * mean;
  if (spread < 1e-9 || onsetSum_ < 1e-4) return;
  const double c = sampleRate_ / static_cast<double>(hopLength_) * 60.0;  // hops per minute
  const std::size_t last = std::min(lagLimit_, static_cast<std::size_t>(std::ceil(c / 55.0)));
  // With 6000 hops per minute the search covers lags 30 (200 BPM) to 110 (55 BPM).
  const std::size_t first = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(c / 200.0)));
  if (last < first) return;

  // Weighted score of every lag in the range; an undefined score is NaN and never wins.
  const auto score = [&](std::size_t lag) { return lagScores_[lag]; };
  for (std::size_t lag = first; lag <= last; ++lag) {
    double s = tempoCorrelation(lag, mean);
    // A true beat period usually repeats at its double, so lag 50 (120 BPM) gains 0.28 of the
    // correlation at lag 100. A negative value there is not held against it.
    if (2 * lag <= 4095 && lagSums_[2 * lag].pairs >= 2) s += 0.28 * std::max(tempoCorrelation(2 * lag, mean), 0.0);
    // The prior only scales the score between 0.88 and 1, so it tips close calls and can't
    // override a clear peak.
    lagScores_[lag] = (0.88 + 0.12 * tempoPrior(c / static_cast<double>(lag))) * s;
  }
  std::size_t winner = 0;
  double winnerScore = -std::numeric_limits<double>::infinity();
  for (std::size_t lag = first; lag <= last; ++lag)
    if (score(lag) > winnerScore) {
      winnerScore = score(lag);
      winner = lag;
    }
  if (winner == 0) return;

  // Metrical relatives of the winner: near a third, half, two thirds, 1.5, 2 or 3 times its lag.
  const auto isRelative = [](double j, double t) {
    for (const double factor : {1.0 / 3.0, 0.5, 2.0 / 3.0, 1.5, 2.0, 3.0}) {
      // For a winner at lag 60, half is 30 with a tolerance of 2 lags, and 1.5 times is 90 with a
      // tolerance of 2.7.
      const double r = t * factor;
      if (std::abs(j - r) <= std::max(2.0, 0.03 * r)) return true;
    }
    return false;
  };
  double second = -std::numeric_limits<double>::infinity();
  std::size_t relative = 0;
  double relativeScore = 0.0;
  for (std::size_t lag = first; lag <= last; ++lag) {
    // Lags within 2 of the winner are shoulders of the same peak, not rivals.
    if (lag + 2 >= winner && lag <= winner + 2) continue;
    const double s = score(lag);
    if (!std::isfinite(s)) continue;
    if (isRelative(static_cast<double>(lag), static_cast<double>(winner))) {
      if (relative == 0 || s > relativeScore) {
        relative = lag;
        relativeScore = s;
      }
    } else {
      second = std::max(second, s);
    }
  }
  if (!std::isfinite(second)) second = 0.0;

  // A relative within 8 % takes over if its tempo is nearer 118 BPM. Lag 84 (71.4 BPM) at 0.50
  // yields to lag 42 (142.9 BPM) at 0.47. `second` keeps the value found for the first winner.
  if (relative != 0 && relativeScore >= 0.92 * winnerScore &&
      tempoPrior(c / static_cast<double>(relative)) > tempoPrior(c / static_cast<double>(winner))) {
    std::swap(winner, relative);
    std::swap(winnerScore, relativeScore);
  }

  double refined = static_cast<double>(winner);
  if (first < winner && winner < last) {
    // A parabola through the three scores places the peak between whole lags. Scores 0.40, 0.50
    // and 0.45 shift it by +0.17, so lag 50 reads 119.6 BPM instead of 120. A winner at the edge
    // of the range has no second neighbour and stays unrefined.
    const double a = score(winner - 1), b = score(winner), d = score(winner + 1);
    const double q = a - 2.0 * b + d;
    if (std::isfinite(q) && q < -1e-9) refined += std::clamp(0.5 * (a - d) / q, -0.5, 0.5);
  }
  const double ambiguity =
      relative != 0 && winnerScore > 1e-12 ? std::clamp(relativeScore / winnerScore, 0.0, 1.0) : 0.0;

  if (tempoDebug_) {
    std::size_t count = 0;
    // The listing is sorted in its own scratch, because `lagScores_` must stay in lag order for
    // the lookups that follow.
    for (std::size_t lag = first; lag <= last; ++lag)
      ranked_[count++] = Ranked{c / static_cast<double>(lag), score(lag)};
    // Highest score first, equal scores in lag order (falling bpm); no allocation.
    std::sort(ranked_.begin(), ranked_.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Ranked& x, const Ranked& y) { return x.score != y.score ? x.score > y.score : x.bpm > y.bpm; });
    std::fprintf(stderr, "  TEMPO top candidates:\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(6, count); ++i)
      std::fprintf(stderr, "    %8.2f BPM  score %.6f\n", ranked_[i].bpm, ranked_[i].score);
    std::fprintf(stderr, "    winner lag %zu (%.2f BPM) score %.6f  second %.6f (non-relative)\n", winner,
                 c / static_cast<double>(winner), winnerScore, second);
    if (relative != 0)
      std::fprintf(stderr, "    strongest metrical relative: lag %zu (%.2f BPM) score %.6f -> ambiguity %.4f\n",
                   relative, c / static_cast<double>(relative), relativeScore, ambiguity);
    const std::size_t doubled = 2 * winner;
    std::fprintf(stderr, "    alternate-position ratio at winner: %.4f  (double lag %zu -> ratio %.4f)\n",
                 alternatePositionRatio(winner), doubled, doubled <= last ? alternatePositionRatio(doubled) : -1.0);
    for (const double truth : {71.0, 74.5}) {
      const double lag = std::round(c / truth);
      if (lag >= static_cast<double>(first) && lag <= static_cast<double>(last))
        std::fprintf(stderr, "    [truth %.1f BPM -> lag %zu] score %.6f\n", truth, static_cast<std::size_t>(lag),
                     score(static_cast<std::size_t>(lag)));
    }
  }

  if (!(winnerScore > 0.2)) return;
  const double e = (std::sqrt(spread) - 0.0003) / 0.0147;
  // Onset contrast: a standard deviation of 0.0003 or less gives 0.55, 0.015 or more gives 1, and
  // 0.00765 midway gives 0.775.
  const double g1 = e < 0.0 ? 0.55 : (e > 1.0 ? 1.0 : 0.55 + 0.45 * e);
  const double g2 = std::clamp((winnerScore - second - 0.005) / 0.235, 0.0, 1.0);
  const double g3 = std::clamp(winnerScore - 0.18, 0.0, 1.0);
  // The geometric mean needs both a lead over the unrelated runner-up and a strong score; either
  // at 0 gives 0. Winner 0.6, second 0.36, ambiguity 0.5 and full contrast give sqrt(1 * 0.42) *
  // 0.825, about 0.53.
  const double confidence = g1 * std::sqrt(g2 * g3) * (1.0 - 0.35 * ambiguity);
  if (confidence >= 0.1) {
    bpm = std::clamp(c / std::max(refined, 1.0), 55.0, 200.0);
    tempoConfidence = std::min(confidence, 1.0);
  }
}

}  // namespace corvane::analysis
