/*
 * Accumulates samples into short frames, sorts each finished frame by level, and turns the totals
 * into a class and settings once. processFrame gathers sums, peaks and band energies;
 * finishLevelFrame folds them into the loud totals or the quiet histogram; finalize reads those
 * totals together with the pitch sums from updatePitch. prepare has to run first, since it sets
 * the filter coefficients and counts. A learn ends by itself on enough loud samples or on the stop
 * count, while a capture ends only through finishFullSourceCapture. Once finalized, input is
 * ignored until a reset.
 */
#include "analysis/SourceProfiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/DspConventions.h"

namespace corvane::analysis {

namespace {

constexpr double kLoudFrameDb = -55.0;
constexpr double kClipLevel = 0.999;
constexpr double kInputLimit = 8.0;
// Must stay in ascending order, because splitBands forms bands as differences of neighbouring
// low-passes.
constexpr std::array<double, 4> kSplitHz = {18.0, 180.0, 1400.0, 6000.0};

// A single NaN would stay in the recursive filter states and running sums until a reset, so
// non-finite samples become silence.
double sanitise(double x) noexcept { return std::isfinite(x) ? std::clamp(x, -kInputLimit, kInputLimit) : 0.0; }

void increment(std::uint64_t& count) noexcept {
  if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
}

void addSaturating(std::uint64_t& count, std::uint64_t amount) noexcept {
  // Testing against the remaining headroom detects overflow before the addition could wrap.
  count = amount > std::numeric_limits<std::uint64_t>::max() - count ? std::numeric_limits<std::uint64_t>::max()
                                                                     : count + amount;
}

/** The level of a bin's centre. */
double levelBinCentre(int bin) noexcept { return (bin + 0.5) * 1.25 - 120.0; }

/** The first bin whose cumulative count reaches max(1, ceil(fraction x frames)). */
template <typename Bins>
int percentileBin(const Bins& bins, std::uint64_t frames, double fraction) noexcept {
  // Half of 5 frames gives 3. The minimum of 1 keeps a zero target from matching an empty first
  // bin.
  const double wanted = std::max(1.0, std::ceil(fraction * static_cast<double>(frames)));
  double cumulative = 0.0;
  for (int i = 0; i < static_cast<int>(bins.size()); ++i) {
    cumulative += static_cast<double>(bins[static_cast<std::size_t>(i)]);
    if (cumulative >= wanted) return i;
  }
  // Reached when the bins add up to less than the target, as they can once a bin has saturated
  // while the frame count goes on.
  return static_cast<int>(bins.size()) - 1;
}

}  // namespace

void SourceProfiler::prepare(double sampleRate, double seconds) noexcept {
  sampleRate_ = std::clamp(std::isfinite(sampleRate) ? sampleRate : 48000.0, 1000.0, 768000.0);
  seconds_ = std::clamp(std::isfinite(seconds) ? seconds : 3.0, 0.25, 30.0);
  targetCount_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds_ * sampleRate_)));
  // The learn gives up after six profile lengths, at most 30 s: 3 s at 48 kHz wants 144000 loud
  // samples and stops at 864000 in total.
  stopCount_ =
      std::max(targetCount_, static_cast<std::uint64_t>(std::llround(std::min(6.0 * seconds_, 30.0) * sampleRate_)));
  for (std::size_t k = 0; k < kBands; ++k)
    coefficients_[k] = std::exp(-2.0 * std::numbers::pi * kSplitHz[k] / sampleRate_);
  frameLength_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(0.01 * sampleRate_)));
  reset();
}

// Keeps the rate, lengths and coefficients, so a new measurement can start without another
// prepare.
void SourceProfiler::reset() noexcept {
  totalCount_ = loudCount_ = 0;
  lowPassState_ = {};
  loudSumSquares_ = loudPeak_ = 0.0;
  loudClipped_ = 0;
  loudBands_ = {};
  frameCount_ = 0;
  frameSumSquares_ = framePeak_ = 0.0;
  frameBands_ = {};
  frameClipped_ = 0;
  allFrames_ = Histogram{};
  quietFrames_ = Histogram{};
  pitchWeight_ = {};
  pitchLogSum_ = {};
  pitchTotalWeight_ = 0.0;
  pitchCount_ = 0;
  result_ = SourceProfileResult{};
  finalized_ = capturing_ = false;
}

void SourceProfiler::beginFullSourceCapture() noexcept {
  reset();
  // Set after the reset, which clears this flag.
  capturing_ = true;
}

void SourceProfiler::finishFullSourceCapture() noexcept {
  // Does nothing if a learn has already finalized, so that earlier result stands.
  finalize();
  capturing_ = false;
}

double SourceProfiler::progress() const noexcept {
  if (targetCount_ == 0) return 0.0;
  return std::min(1.0, static_cast<double>(loudCount_) / static_cast<double>(targetCount_));
}

void SourceProfiler::process(std::span<const float> samples) noexcept {
  // Decaying filter states in silence would otherwise turn denormal and slow every step down.
  const dsp::ScopedDenormalFlush noDenormals;
  for (const float x : samples) {
    // Checked for each sample because processFrame can finalize in the middle of a block.
    if (finalized_) return;
    processFrame(x, 0.0, 1);
  }
}

void SourceProfiler::process(std::span<const float> left, std::span<const float> right) noexcept {
  // Decaying filter states in silence would otherwise turn denormal and slow every step down.
  const dsp::ScopedDenormalFlush noDenormals;
  const std::size_t longer = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < longer && !finalized_; ++i) {
    if (i < left.size() && i < right.size())
      processFrame(left[i], right[i], 2);
    else
      processFrame(i < left.size() ? left[i] : right[i], 0.0, 1);
  }
}

// The 18 Hz low-pass removes the very lowest content; the rest is cut at 180, 1400 and 6000 Hz.
void SourceProfiler::splitBands(double x, std::array<double, kBands>& lp,
                                std::array<double, kBands>& bands) const noexcept {
  for (std::size_t k = 0; k < kBands; ++k) {
    // The first stage must run first: the later ones take the input minus its freshly updated
    // output.
    const double input = k == 0 ? x : x - lp[0];
    lp[k] = coefficients_[k] * lp[k] + (1.0 - coefficients_[k]) * input;
  }
  const double xh = x - lp[0];
  // The differences telescope, so the four bands add up to the input without its 18 Hz low-pass
  // part.
  bands = {lp[1], lp[2] - lp[1], lp[3] - lp[2], xh - lp[3]};
}

void SourceProfiler::processFrame(double a, double b, unsigned channels) noexcept {
  a = sanitise(a);
  b = sanitise(b);
  const bool stereo = channels == 2;
  // Averaging the two channel powers makes identical channels read the same level as mono.
  frameSumSquares_ += stereo ? (a * a + b * b) * 0.5 : a * a;
  framePeak_ = std::max({framePeak_, std::abs(a), stereo ? std::abs(b) : 0.0});
  if (std::abs(a) >= kClipLevel) increment(frameClipped_);
  if (stereo && std::abs(b) >= kClipLevel) increment(frameClipped_);

  std::array<double, kBands> bandsA{}, bandsB{};
  splitBands(a, lowPassState_[0], bandsA);
  if (stereo) splitBands(b, lowPassState_[1], bandsB);
  for (std::size_t k = 0; k < kBands; ++k)
    frameBands_[k] += stereo ? 0.5 * (bandsA[k] * bandsA[k] + bandsB[k] * bandsB[k]) : bandsA[k] * bandsA[k];
  increment(totalCount_);
  increment(frameCount_);

  if (frameCount_ < frameLength_) {
    // The stop count need not be a multiple of the frame length, so it is also tested inside a
    // frame.
    if (!capturing_ && totalCount_ >= stopCount_) finalize();  // finishes the partial frame
    return;
  }
  finishLevelFrame();
  // The loud target is tested only here, because loudCount_ changes only when a frame is finished.
  if (!capturing_ && !(loudCount_ < targetCount_ && totalCount_ < stopCount_)) finalize();
}

void SourceProfiler::finishLevelFrame() noexcept {
  // finalize may call this right after a frame has closed; returning avoids a division by zero.
  if (frameCount_ == 0) return;
  const double meanSquare = frameSumSquares_ / static_cast<double>(frameCount_);
  const double level = meanSquare > 1e-12 ? 10.0 * std::log10(meanSquare) : -120.0;
  // A level of -55 dBFS falls in bin 52 (65 / 120 x 96); 0 dBFS and above would give 96 and is
  // held to the last bin.
  const int bin = std::min(static_cast<int>(std::floor(std::clamp((level + 120.0) / 120.0, 0.0, 1.0) * kLevelBins)),
                           kLevelBins - 1);
  auto countIn = [bin](Histogram& h) {
    auto& slot = h.bins[static_cast<std::size_t>(bin)];
    if (slot != std::numeric_limits<std::uint32_t>::max()) ++slot;
    increment(h.frames);
  };
  countIn(allFrames_);
  if (level >= kLoudFrameDb) {
    // The whole frame counts as loud, including its softer samples, so progress moves in frame
    // steps.
    addSaturating(loudCount_, frameCount_);
    loudSumSquares_ += frameSumSquares_;
    for (std::size_t k = 0; k < kBands; ++k) loudBands_[k] += frameBands_[k];
    addSaturating(loudClipped_, frameClipped_);
    loudPeak_ = std::max(loudPeak_, framePeak_);
  } else {
    countIn(quietFrames_);
  }
  frameCount_ = 0;
  frameSumSquares_ = framePeak_ = 0.0;
  frameBands_ = {};
  frameClipped_ = 0;
}

void SourceProfiler::updatePitch(double frequencyHz, double confidence) noexcept {
  if (finalized_ || loudCount_ == 0) return;
  const double f = std::isfinite(frequencyHz) ? frequencyHz : 0.0;
  if (f < 45.0 || f > 1600.0) return;
  const double c = std::clamp(std::isfinite(confidence) ? confidence : 0.0, 0.0, 1.0);
  if (c < 0.05) return;
  // 440 Hz is note 69 and lands in bin 39. 45 Hz computes to -1, which the clamp moves to bin 0.
  const int bin =
      std::clamp(static_cast<int>(std::floor(12.0 * std::log2(f / 440.0) + 69.0 - 30.0)), 0, kPitchBins - 1);
  pitchWeight_[static_cast<std::size_t>(bin)] += c;
  // Summing weighted logarithms lets finalize take a geometric mean, which suits pitch better than
  // a mean in hertz.
  pitchLogSum_[static_cast<std::size_t>(bin)] += std::log(f) * c;
  pitchTotalWeight_ += c;
  increment(pitchCount_);
}

void SourceProfiler::finalize() noexcept {
  if (finalized_) return;
  // Takes in the partial frame, which counts as one full entry in the histograms.
  finishLevelFrame();
  finalized_ = true;
  SourceProfileResult& r = result_;
  r = SourceProfileResult{};

  // With no loud samples the divisor becomes 1 and the floor of 1e-12 yields -120 dB.
  r.averageLevelDb =
      10.0 * std::log10(std::max(loudSumSquares_ / static_cast<double>(std::max<std::uint64_t>(loudCount_, 1)), 1e-12));
  r.peakDb = 20.0 * std::log10(std::max(loudPeak_, 1e-6));
  r.crestDb = std::clamp(r.peakDb - r.averageLevelDb, 0.0, 60.0);
  r.noiseFloorDb =
      quietFrames_.frames > 0 ? levelBinCentre(percentileBin(quietFrames_.bins, quietFrames_.frames, 0.5)) : -120.0;

  r.clipping = loudClipped_ > 0;
  double bandSum = 0.0;
  for (double e : loudBands_) bandSum += e;
  if (bandSum > 1e-18)
    for (std::size_t k = 0; k < kBands; ++k) r.bandShares[k] = loudBands_[k] / bandSum;

  const double meanConfidence = pitchCount_ > 0 ? pitchTotalWeight_ / static_cast<double>(pitchCount_) : 0.0;
  if (pitchTotalWeight_ > 1e-9) {
    // Finds the bin where half of the confidence weight is reached, so a few stray estimates
    // hardly move it.
    int median = kPitchBins;
    double cumulative = 0.0;
    for (int i = 0; i < kPitchBins; ++i) {
      cumulative += pitchWeight_[static_cast<std::size_t>(i)];
      if (cumulative >= 0.5 * pitchTotalWeight_) {
        median = i;
        break;
      }
    }
    median = std::min(median, kPitchBins - 1);
    double weight = 0.0, logSum = 0.0;
    // Averages only within six semitones of the median, which keeps octave errors out of the
    // result.
    for (int i = std::max(0, median - 6); i <= std::min(median + 6, kPitchBins - 1); ++i) {
      weight += pitchWeight_[static_cast<std::size_t>(i)];
      logSum += pitchLogSum_[static_cast<std::size_t>(i)];
    }
    r.medianPitchHz =
        weight > 1e-9 ? std::exp(logSum / weight) : 440.0 * std::pow(2.0, (median + 30 + 0.5 - 69) / 12.0);
  }
  // Eight estimates give full credit: four with a mean confidence of 0.8 yield 0.4, just short of
  // the 0.42 that counts as voiced below.
  const double voicing = std::min(static_cast<double>(pitchCount_) / 8.0, 1.0) * meanConfidence;
  r.confidence =
      std::clamp(0.3 * voicing + 0.15 + 0.55 * std::clamp((r.averageLevelDb + 78.0) / 36.0, 0.0, 1.0), 0.0, 1.0);

  // Requires 1.5 s of loud signal, or the whole target where the profile length is shorter.
  const auto loudNeeded = std::min(static_cast<std::uint64_t>(std::llround(1.5 * sampleRate_)), targetCount_);
  r.valid = r.averageLevelDb > -82.0 && loudCount_ >= loudNeeded && bandSum > 1e-16;
  // The measured levels, shares and pitch stay readable, while the recommendations keep their
  // defaults.
  if (!r.valid) {
    r.profile = SourceProfile::Unknown;
    r.confidence = 0.0;
    return;
  }

  // Clean-up: a clear gap between the quiet frames and the body of the level distribution asks for
  // clean-up in proportion to how high and how close the noise floor sits.
  const double p80 = levelBinCentre(percentileBin(allFrames_.bins, allFrames_.frames, 0.8));
  // The gap term falls from 0.4 at 8 dB to 0 at 30 dB. An average of -20 dB over a floor of -50 dB
  // gives 0 here and 0.7 for q2, so raw is 42.
  const double q1 = (r.averageLevelDb - r.noiseFloorDb - 8.0) / 22.0;
  const double q2 = std::clamp((r.noiseFloorDb + 78.0) / 40.0, 0.0, 1.0);
  const double s = q1 < 0.0 ? 0.4 : 0.4 * (1.0 - std::min(q1, 1.0));
  double raw = (0.6 * q2 + s) * 100.0;
  const auto enoughQuiet = std::max<std::uint64_t>(3, allFrames_.frames / 20);
  // With too few quiet frames or too small a gap, the floor says little, so the request shrinks to
  // at most 18. Unvoiced input rich in highs is set to 62 instead, enough for the noisy class
  // below.
  if (!(quietFrames_.frames >= enoughQuiet && p80 - r.noiseFloorDb >= 5.0)) {
    raw = std::min(0.2 * raw, 18.0);
    if (voicing < 0.15 && r.bandShares[2] + r.bandShares[3] > 0.35) raw = 62.0;
  }
  r.recommendedCleanup = std::clamp(raw, 0.0, 85.0);
  // A crest of 12 dB gives -18; 20 dB gives -19.76, leaving more room for peaks.
  r.recommendedTargetLevelDb = std::clamp(-18.0 - 0.22 * (r.crestDb - 12.0), -22.0, -16.0);

  const double d = 46.0 - 0.3 * r.recommendedCleanup;
  const double brightness = 1.5 * r.bandShares[3] + r.bandShares[2];
  const bool voiced = voicing >= 0.42;
  double driveBase = d;
  // The first match wins: noise outranks register, and register outranks brightness. Voiced
  // sources from 145 to 360 Hz reach TenorAlto only if neither dark nor bright.
  if (r.recommendedCleanup >= 58.0) {
    r.profile = SourceProfile::NoisyVocal;
    r.recommendedStudioCharacter = 40.0;
  } else if (voiced && r.medianPitchHz < 145.0) {
    r.profile = SourceProfile::BassBaritone;
    r.recommendedStudioCharacter = 58.0;
    driveBase = d + 8.0;
  } else if (voiced && r.medianPitchHz > 360.0) {
    r.profile = SourceProfile::HighRegister;
    r.recommendedStudioCharacter = 58.0;
  } else if (brightness < 0.16 || r.bandShares[0] > 0.48) {
    r.profile = SourceProfile::DarkVocal;
    r.recommendedStudioCharacter = 66.0;
    driveBase = d + 8.0;
  } else if (brightness > 0.43 || r.bandShares[3] > 0.2) {
    r.profile = SourceProfile::BrightVocal;
    r.recommendedStudioCharacter = 50.0;
  } else if (voiced) {
    r.profile = SourceProfile::TenorAlto;
    r.recommendedStudioCharacter = 58.0;
  } else {
    r.profile = SourceProfile::BalancedVocal;
    r.recommendedStudioCharacter = 58.0;
  }
  // Clipped input gets 22 less drive: a bass with no clean-up drops from 54 to 32.
  r.recommendedPreampDrive = std::clamp(r.clipping ? driveBase - 22.0 : driveBase, 8.0, 65.0);
  r.recommendedOptoAmount = std::clamp((r.crestDb - 7.0) * 3.0 + 22.0, 18.0, 78.0);

  double highPass = 78.0;
  switch (r.profile) {
    case SourceProfile::DarkVocal:
      highPass = 68.0;
      break;
    case SourceProfile::BrightVocal:
      highPass = 88.0;
      break;
    case SourceProfile::BassBaritone:
      highPass = 55.0;
      break;
    case SourceProfile::HighRegister:
      highPass = 100.0;
      break;
    case SourceProfile::NoisyVocal:
      highPass = 95.0;
      break;
    default:
      highPass = 78.0;
      break;
  }
  // Holds the cutoff to 0.72 of the median pitch, but not under 45 Hz: a 70 Hz bass gets 50.4
  // instead of 55.
  if (voiced) highPass = std::min(highPass, std::max(45.0, 0.72 * r.medianPitchHz));
  r.recommendedHighPassHz = std::clamp(highPass, 45.0, 110.0);
}

}  // namespace corvane::analysis
