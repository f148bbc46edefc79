/*
 * Turns a vocal take and its pitch track into a sorted list of timed events with suggested gains.
 * The detector first reduces the samples to one feature frame per hop, holding the level, three
 * band levels and the voicing, and the searches that follow work from these frames. Sibilance
 * comes before breaths because it marks frames that the breath search must skip; tonal blocks and
 * words ignore those marks, so events of different kinds can overlap in time. Each search collects
 * its candidates first and sets their gains in a second pass, because the gains refer to medians
 * that need the whole list.
 */
#include "analysis/VocalEventDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace corvane::dsp {

namespace {

// Lowest level in dB a frame or mean can report. Silence lands here too, so comparisons and
// medians never meet minus infinity.
constexpr double kFloorDb = -120.0;

// Features of one hop. The bands stay at the floor when a frame has too few samples to probe, and
// voicing stays false when no pitch track is given.
struct FeatureFrame {
  double time = 0.0;
  double level = kFloorDb;
  double low = kFloorDb, mid = kFloorDb, high = kFloorDb;
  double confidence = 0.0;
  bool voiced = false;
  // Set only after all frames are measured, since it compares each level with the loudest one.
  bool active = false;
};

// An event being built, with its inclusive frame range. The range is for internal use; only the
// event is returned.
struct Candidate {
  VocalEvent event;
  std::uint64_t first = 0, last = 0;
};

/** Median of the finite values; the fallback when none is left. */
double median(std::vector<double> values, double fallback) {
  // A NaN would break the strict ordering std::sort relies on, so non-finite values are removed
  // before sorting.
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }), values.end());
  if (values.empty()) return fallback;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count averages the two middle values: -20, -16, -12 and -10 give -14.
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// A non-finite value takes the fallback before the bounds apply. Unlike std::clamp, the result is
// defined even if lo exceeds hi.
double clampSetting(double value, double lo, double hi, double fallback) {
  // Upper bound first, then the lower: a lower bound taken from another member wins.
  return std::max(std::min(std::isfinite(value) ? value : fallback, hi), lo);
}

// Averages powers, not dB values, so loud frames dominate: -10 dB and -20 dB average to a power of
// 0.055, about -12.6 dB instead of -15. An empty, zero or non-finite sum gives the floor.
double powerMeanDb(double sumPower, std::size_t count) {
  if (count == 0) return kFloorDb;
  const double mean = sumPower / static_cast<double>(count);
  return mean > 0.0 && std::isfinite(mean) ? std::max(10.0 * std::log10(mean), kFloorDb) : kFloorDb;
}

double toPower(double db) { return std::pow(10.0, db / 10.0); }

/** The quietest frame in [from, to] (inclusive), the earliest on ties. */
std::size_t quietest(const std::vector<FeatureFrame>& f, std::size_t from, std::size_t to) {
  // Both bounds must be valid frame indices with from not above to; nothing is checked here.
  std::size_t best = from;
  for (std::size_t k = from + 1; k <= to; ++k)
    if (f[k].level < f[best].level) best = k;
  return best;
}

std::int64_t roundToCount(double x) { return static_cast<std::int64_t>(std::llround(x)); }

}  // namespace

// The minima must be clamped before the maxima, which use them as their lower bounds. A request
// for sibilance of at least 0.1 s and at most 0.05 s therefore ends with 0.1 s for both.
VocalEventDetector::VocalEventDetector(VocalEventDetectorSettings s) {
  const VocalEventDetectorSettings d{};
  settings_.windowSeconds = clampSetting(s.windowSeconds, 0.01, 0.08, d.windowSeconds);
  settings_.neighbourSeconds = clampSetting(s.neighbourSeconds, 0.5, 30.0, d.neighbourSeconds);
  settings_.minSibilanceSeconds = clampSetting(s.minSibilanceSeconds, 0.005, 0.1, d.minSibilanceSeconds);
  settings_.maxSibilanceSeconds =
      clampSetting(s.maxSibilanceSeconds, settings_.minSibilanceSeconds, 0.6, d.maxSibilanceSeconds);
  settings_.minBreathSeconds = clampSetting(s.minBreathSeconds, 0.03, 0.5, d.minBreathSeconds);
  settings_.maxBreathSeconds = clampSetting(s.maxBreathSeconds, settings_.minBreathSeconds, 3.0, d.maxBreathSeconds);
  settings_.tonalBlockSeconds = clampSetting(s.tonalBlockSeconds, 0.08, 1.0, d.tonalBlockSeconds);
  settings_.minWordSeconds = clampSetting(s.minWordSeconds, 0.02, 0.25, d.minWordSeconds);
  settings_.wordDipDb = clampSetting(s.wordDipDb, 1.0, 18.0, d.wordDipDb);
  settings_.maxGapSeconds = clampSetting(s.maxGapSeconds, 0.01, 0.2, d.maxGapSeconds);
}

// pitch[k] must describe the frame that starts k hops into the take. An empty track is accepted,
// but then no frame is voiced and only sibilance can be found, because breaths, tonal blocks and
// words all need voiced frames.
std::vector<VocalEvent> VocalEventDetector::detect(std::span<const float> samples, double rate,
                                                   std::span<const corvane::analysis::PitchEstimate> pitch, double hop,
                                                   double start) const {
  const VocalEventDetectorSettings& s = settings_;
  // A non-finite rate or hop is rejected before any integer conversion.
  if (samples.empty() || !std::isfinite(rate) || rate < 1000.0 || !std::isfinite(hop) || !(hop > 0.0) ||
      !std::isfinite(start))
    return {};

  // Framing.
  const std::size_t total = samples.size();
  // 0.03 s at 48 kHz gives 1440 samples. The minimum of 32 also keeps the Hann divisor window - 1
  // above zero.
  const auto window = static_cast<std::size_t>(std::max<std::int64_t>(32, roundToCount(s.windowSeconds * rate)));
  // A hop beyond the take gives one frame either way; bounding it keeps the conversion defined.
  const double hopSamples = std::min(std::max(1.0, std::round(rate * hop)), static_cast<double>(total));
  const auto step = static_cast<std::size_t>(hopSamples);
  // Rounds up so that a partial window at the end still gets a frame: 1000 samples with a step of
  // 256 give 4 frames, starting at 0, 256, 512 and 768.
  std::size_t frameCount = (total + step - 1) / step;
  // A track that ends early limits the search to the frames it covers; an empty one sets no limit.
  if (!pitch.empty() && pitch.size() < frameCount) frameCount = pitch.size();

  std::vector<double> hann(window);
  for (std::size_t i = 0; i < window; ++i)
    hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(window - 1));
  // The probes' windowed kernels w[i] e^(-j 2 pi f i / rate), sample-major with the probes side by
  // side, so one pass over a window advances every probe (each still summed in sample order).
  constexpr std::size_t kMaxProbes = 10;
  // Probe frequency in Hz and the band it adds to: 0 low, 1 mid, 2 high.
  const std::pair<double, int> probeTable[kMaxProbes] = {{100, 0},  {160, 0},  {220, 0},  {1000, 1}, {1600, 1},
                                                         {2500, 1}, {4500, 2}, {6000, 2}, {7500, 2}, {9000, 2}};
  std::array<int, kMaxProbes> probeBand{};
  std::size_t probeCount = 0;
  std::vector<double> kernelRe(window * kMaxProbes, 0.0), kernelIm(window * kMaxProbes, 0.0);
  for (const auto& [frequency, band] : probeTable) {
    // Probes near or above half the rate are left out: at 16 kHz the limit is 7680 Hz, so the 9000
    // Hz probe is dropped. The kept ones are packed from column 0, and probeBand uses the same
    // index.
    if (!(frequency < 0.48 * rate)) continue;
    for (std::size_t i = 0; i < window; ++i) {
      const std::complex<double> k =
          hann[i] * std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
      kernelRe[i * kMaxProbes + probeCount] = k.real();
      kernelIm[i * kMaxProbes + probeCount] = k.imag();
    }
    probeBand[probeCount++] = band;
  }

  std::vector<FeatureFrame> frames(frameCount);
  std::vector<double> x(window);
  double loudest = kFloorDb;
  for (std::size_t k = 0; k < frameCount; ++k) {
    FeatureFrame& f = frames[k];
    f.time = static_cast<double>(k) * hop + start;
    const std::size_t first = k * step;
    // At least 1, because the frame count keeps first below total; the RMS division relies on
    // this. Entries of x from present onward are left over from earlier frames and must not be
    // read.
    const std::size_t present = std::min(window, total - first);
    double sumSquares = 0.0;
    for (std::size_t i = 0; i < present; ++i) {
      x[i] = std::isfinite(samples[first + i]) ? static_cast<double>(samples[first + i]) : 0.0;
      sumSquares += x[i] * x[i];
    }
    // The frame level is the plain (unwindowed) RMS of the window's samples.
    const double rms = std::sqrt(sumSquares / static_cast<double>(present));
    f.level = std::isfinite(rms) && rms > 1e-9 ? std::max(20.0 * std::log10(rms), kFloorDb) : kFloorDb;
    // Sums only the part of the window that has samples, so that a cut-off last frame is scaled by
    // what it really covers.
    double windowSum = 0.0;
    for (std::size_t i = 0; i < present; ++i) windowSum += hann[i];
    if (present > 7 && windowSum > 0.0) {
      std::array<double, kMaxProbes> re{}, im{};
      for (std::size_t i = 0; i < present; ++i) {
        const double* kr = kernelRe.data() + i * kMaxProbes;
        const double* ki = kernelIm.data() + i * kMaxProbes;
        // Runs over the fixed probe count without a test; the columns of dropped probes are zero
        // and add nothing.
        for (std::size_t p = 0; p < kMaxProbes; ++p) {
          re[p] += x[i] * kr[p];
          im[p] += x[i] * ki[p];
        }
      }
      double bandPower[3] = {0.0, 0.0, 0.0};
      for (std::size_t p = 0; p < probeCount; ++p) {
        // Twice the magnitude over the window sum recovers a sine's peak amplitude, so a
        // full-scale sine at a probe frequency gives about 1, or 0 dB.
        const double amplitude = 2.0 * std::hypot(re[p], im[p]) / windowSum;
        bandPower[probeBand[p]] += amplitude * amplitude;
      }
      double* out[3] = {&f.low, &f.mid, &f.high};
      for (int b = 0; b < 3; ++b)
        *out[b] = bandPower[b] > 1e-18 ? std::max(10.0 * std::log10(bandPower[b]), kFloorDb) : kFloorDb;
    }
    if (k < pitch.size()) {
      const auto& e = pitch[k];
      f.confidence = std::isfinite(e.confidence) ? std::clamp(e.confidence, 0.0, 1.0) : 0.0;
      // The track's own voiced flag is not enough: a frame also needs a confidence of 0.45 or more
      // and a usable frequency.
      f.voiced = e.voiced && f.confidence >= 0.45 && std::isfinite(e.frequencyHz) && e.frequencyHz > 0.0;
    }
    loudest = std::max(loudest, f.level);
  }
  // Active means within 48 dB of the loudest frame: with a maximum of -12 dB the limit is -60 dB.
  // If the loudest frame is at -119 dB or below, no frame is active.
  for (auto& f : frames) f.active = loudest > -119.0 && f.level >= loudest - 48.0;

  const auto timeOf = [&](std::size_t k) { return frames[k].time; };
  // Both ends are included, so frames 10 to 14 with a 10 ms hop last 50 ms.
  const auto durationOf = [&](std::size_t first, std::size_t last) {
    return static_cast<double>(last - first + 1) * hop;
  };
  // Maximal runs of frames that satisfy `pred`, as (first, last).
  const auto runs = [&](auto pred) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t k = 0; k < frameCount;) {
      if (!pred(k)) {
        ++k;
        continue;
      }
      std::size_t e = k;
      while (e + 1 < frameCount && pred(e + 1)) ++e;
      out.emplace_back(k, e);
      // Continues after the whole run, so the runs come out in time order and never overlap.
      k = e + 1;
    }
    return out;
  };
  // Sets only the kind, the times and the frame range. Level, strength, reference and gain keep
  // their defaults until the caller fills them in.
  const auto makeEvent = [&](VocalEventKind kind, std::size_t first, std::size_t last, std::size_t anchor) {
    Candidate c;
    c.event.kind = kind;
    c.event.startSeconds = timeOf(first);
    c.event.endSeconds = timeOf(last) + hop;
    c.event.anchorSeconds = timeOf(anchor);
    c.first = first;
    c.last = last;
    return c;
  };

  // Sibilance.
  std::vector<bool> sibilance(frameCount, false);
  std::vector<Candidate> sibilants;
  // How far the high band stands above the stronger of the other two, in dB: high -30, mid -38 and
  // low -42 give 8.
  const auto excess = [&](std::size_t k) { return frames[k].high - std::max(frames[k].low, frames[k].mid); };
  for (const auto& [first, last] : runs([&](std::size_t k) {
         const FeatureFrame& f = frames[k];
         // A voiced frame is shut out only from a confidence of 0.58; a less certain one can still
         // count as sibilance.
         return f.active && !(f.voiced && f.confidence >= 0.58) && excess(k) >= 5.0;
       })) {
    const double duration = durationOf(first, last);
    // Runs rejected here are not marked in sibilance, so the breath search may still consider
    // their frames.
    if (duration < s.minSibilanceSeconds || duration > s.maxSibilanceSeconds) continue;
    // The anchor range never reaches before the first frame of the take.
    Candidate c =
        makeEvent(VocalEventKind::Sibilance, first, last, quietest(frames, first >= 2 ? first - 2 : 0, first));
    std::vector<double> highs;
    double meanExcess = 0.0;
    for (std::size_t k = first; k <= last; ++k) {
      highs.push_back(frames[k].high);
      meanExcess += excess(k);
      // Keeps this frame out of the breath search and out of the fallback reference below.
      sibilance[k] = true;
    }
    meanExcess /= static_cast<double>(last - first + 1);
    c.event.levelDb = median(highs, kFloorDb);
    // A mean excess of 3 dB maps to 0 and 18 dB to 1, so 10.5 dB gives 0.5.
    c.event.strength = std::clamp((meanExcess - 3.0) / 15.0, 0.0, 1.0);
    sibilants.push_back(c);
  }
  for (auto& c : sibilants) {
    std::vector<double> near;
    for (const auto& other : sibilants)
      if (std::abs(other.event.startSeconds - c.event.startSeconds) <= s.neighbourSeconds)
        near.push_back(other.event.levelDb);
    double reference;
    // The list includes the sibilant itself, so two entries mean one real neighbour. A lone
    // sibilant would be its own reference and never be reduced, so it is compared with the high
    // band of nearby active frames.
    if (near.size() >= 2) {
      reference = median(near, c.event.levelDb);
    } else {
      std::vector<double> highs;
      for (std::size_t k = 0; k < frameCount; ++k)
        if (frames[k].active && !sibilance[k] && std::abs(frames[k].time - c.event.startSeconds) <= s.neighbourSeconds)
          highs.push_back(frames[k].high);
      // If there are no such frames either, the reference is the sibilant's own level and the gain
      // comes out as 0.
      reference = median(highs, c.event.levelDb);
    }
    c.event.referenceDb = reference;
    // The first 1.5 dB above the reference are left alone and the cut stops at 6 dB: a level of
    // -20 against a reference of -26 gives -4.5 dB.
    c.event.gainDb = -std::clamp(c.event.levelDb - reference - 1.5, 0.0, 6.0);
  }

  // Breaths.
  std::vector<std::size_t> voicedFrames;
  for (std::size_t k = 0; k < frameCount; ++k)
    if (frames[k].voiced) voicedFrames.push_back(k);
  std::vector<Candidate> breaths;
  for (const auto& [first, last] : runs([&](std::size_t k) {
         const FeatureFrame& f = frames[k];
         const double hi = std::max({f.low, f.mid, f.high}), lo = std::min({f.low, f.mid, f.high});
         // The strongest and the weakest band may differ by at most 20 dB, so a frame dominated by
         // one band is not taken as breath.
         return f.active && !f.voiced && !sibilance[k] && hi - lo <= 20.0;
       })) {
    const double duration = durationOf(first, last);
    if (duration < s.minBreathSeconds || duration > s.maxBreathSeconds) continue;
    // next is the first voiced frame after the run; previous points one past the last voiced frame
    // before it, hence the - 1 when it is read.
    const auto next = std::upper_bound(voicedFrames.begin(), voicedFrames.end(), last);
    const auto previous = std::lower_bound(voicedFrames.begin(), voicedFrames.end(), first);
    const bool hasNext = next != voicedFrames.end(), hasPrevious = previous != voicedFrames.begin();
    // The run itself holds no voiced frame, so this skips it only when the whole take has none.
    if (!hasNext && !hasPrevious) continue;
    Candidate c = makeEvent(VocalEventKind::Breath, first, last, quietest(frames, first >= 3 ? first - 3 : 0, first));
    double power = 0.0;
    for (std::size_t k = first; k <= last; ++k) power += toPower(frames[k].level);
    c.event.levelDb = powerMeanDb(power, last - first + 1);
    // A run of the minimum length scores 0.45, and 0.11 s more reaches 1.
    c.event.strength = std::clamp((duration - s.minBreathSeconds) / 0.2 + 0.45, 0.0, 1.0);
    // Counted between frame indices, so a directly adjoining voiced frame gives one hop. A gap of
    // 0 means there is no voiced frame on that side.
    if (hasPrevious) c.event.gapBeforeSeconds = static_cast<double>(first - *(previous - 1)) * hop;
    if (hasNext) {
      c.event.gapAfterSeconds = static_cast<double>(*next - last) * hop;
      c.event.nextVoicedLevelDb = frames[*next].level;
    }
    breaths.push_back(c);
  }
  std::vector<double> voicedLevels;
  for (const auto& f : frames)
    if (f.voiced && f.active) voicedLevels.push_back(f.level);
  const double vocalLevel = median(voicedLevels, -24.0);
  for (auto& c : breaths) {
    std::vector<double> near;
    for (const auto& other : breaths)
      if (std::abs(other.event.startSeconds - c.event.startSeconds) <= s.neighbourSeconds)
        near.push_back(other.event.levelDb);
    const double reference = median(near, vocalLevel - 24.0);
    // A breath 3 dB above its reference is cut by 4.5 dB, or by about 2.5 dB before a loud phrase.
    // The breath is in its own list, so a lone one refers to itself and gets the minimum of 1.5
    // dB.
    const double a = std::clamp(std::max(c.event.levelDb - reference, 0.0) + 1.5, 1.5, 6.0);
    c.event.referenceDb = reference;
    // A breath right before a loud phrase is masked by it and kept more.
    c.event.gainDb = c.event.nextVoicedLevelDb > vocalLevel + 2.5 ? -0.55 * a : -a;
  }

  // Tonal blocks.
  std::vector<Candidate> tonal;
  // 0.25 s with a 10 ms hop gives 25 frames. The minimum of 1 makes sure the loop below advances.
  const auto block = static_cast<std::size_t>(std::max<std::int64_t>(1, roundToCount(s.tonalBlockSeconds / hop)));
  for (std::size_t first = 0; first < frameCount; first += block) {
    const std::size_t last = std::min(first + block, frameCount) - 1;
    const std::size_t length = last - first + 1;
    std::size_t voicedActive = 0, voiced = 0;
    double voicedPower = 0.0, confidence = 0.0, balance = 0.0;
    for (std::size_t k = first; k <= last; ++k) {
      const FeatureFrame& f = frames[k];
      // The level uses every voiced frame, while confidence and balance use only those that are
      // also active, so the sums need separate counts.
      if (f.voiced) {
        ++voiced;
        voicedPower += toPower(f.level);
      }
      if (f.voiced && f.active) {
        ++voicedActive;
        confidence += f.confidence;
        balance += f.low - f.mid;
      }
    }
    // Requires 60 % of the block to be voiced and active: 15 of 25 frames pass, 14 do not. It also
    // keeps voicedActive above zero for the divisions below.
    if (voicedActive * 5 < length * 3) continue;
    Candidate c = makeEvent(VocalEventKind::Tonal, first, last, first < 3 ? first : quietest(frames, first - 2, first));
    c.event.levelDb = powerMeanDb(voicedPower, voiced);
    c.event.strength = std::clamp(confidence / static_cast<double>(voicedActive), 0.0, 1.0);
    c.event.tiltDb = balance / static_cast<double>(voicedActive);  // the balance, until the median is known
    tonal.push_back(c);
  }
  // Must be gathered before the next loop, which subtracts the median from the raw balances still
  // held in tiltDb.
  std::vector<double> balances;
  for (const auto& c : tonal) balances.push_back(c.event.tiltDb);
  const double medianBalance = median(balances, 0.0);
  for (auto& c : tonal) {
    c.event.referenceDb = medianBalance;
    c.event.tiltDb -= medianBalance;
    // Leans against the tilt: a low band 6 dB heavier than the median balance gives -2.1 dB.
    c.event.gainDb = std::clamp(-0.35 * c.event.tiltDb, -3.0, 3.0);
  }

  // Words: voiced stretches (bridging short unvoiced gaps), split at level dips.
  std::vector<Candidate> words;
  const auto gapLimit = static_cast<std::size_t>(std::max<std::int64_t>(1, roundToCount(s.maxGapSeconds / hop)));
  // With a 5 ms hop, 0.045 s gives 9 frames. This count sets the width of each side in the dip
  // test and the least number of voiced frames in a word.
  const auto m = static_cast<std::size_t>(std::max<std::int64_t>(2, roundToCount(s.minWordSeconds / hop)));
  const auto loudestVoiced = [&](std::size_t from, std::size_t to) {
    double best = kFloorDb;
    for (std::size_t k = from; k <= to; ++k)
      if (frames[k].voiced) best = std::max(best, frames[k].level);
    return best;
  };
  for (std::size_t k = 0; k < frameCount;) {
    std::size_t s0 = k;
    while (s0 < frameCount && !frames[s0].voiced) ++s0;
    if (s0 >= frameCount) break;
    std::size_t e = s0, j = s0 + 1, gap = 0;
    for (; j < frameCount; ++j) {
      if (frames[j].voiced) {
        // e stays on the last voiced frame, so a gap that ends the stretch is not part of it.
        e = j;
        gap = 0;
      } else if (++gap > gapLimit) {
        break;
      }
    }
    k = j;  // the next search starts where the gap grew too long

    std::vector<std::size_t> bounds{s0};
    // A split needs m frames on both sides. These limits also keep every index of the dip test
    // inside the stretch.
    if (s0 + 2 * m <= e) {
      for (std::size_t c = s0 + m; c + m <= e;) {
        bool allVoiced = true;
        for (std::size_t i = c - m; i <= c + m && allVoiced; ++i) allVoiced = frames[i].voiced;
        // Measured from the lower of the two side peaks, so a level that merely rises or falls
        // does not count: peaks of -18 and -22 around a frame at -27 give a dip of 5 dB, above the
        // default 4.
        const double dip = std::min(loudestVoiced(c - m, c - 1), loudestVoiced(c + 1, c + m)) - frames[c].level;
        if (allVoiced && dip >= s.wordDipDb && c - bounds.back() >= m) {
          const std::size_t from = c < 3 ? c : c - 2, to = std::min(c + 2, e);
          std::size_t boundary = quietest(frames, from, to);
          if (frames[c].level == frames[boundary].level) boundary = c;
          bounds.push_back(boundary);
          c = boundary + m;
        } else {
          ++c;
        }
      }
    }
    // Bounds are the starts of the pieces; this closing entry lets each piece end one frame before
    // the next bound.
    bounds.push_back(e + 1);

    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
      const std::size_t a = bounds[b], last = bounds[b + 1] - 1;
      std::size_t voiced = 0;
      double power = 0.0, confidence = 0.0;
      // Bridged unvoiced frames are skipped, so they do not pull down the word's level or
      // confidence.
      for (std::size_t i = a; i <= last; ++i)
        if (frames[i].voiced) {
          ++voiced;
          power += toPower(frames[i].level);
          confidence += frames[i].confidence;
        }
      // Drops pieces with too little voice. As m is at least 2, it also protects the division by
      // voiced.
      if (voiced < m) continue;
      std::size_t anchor = a;
      // The first piece of a stretch looks for its quietest frame across the pause, back to the
      // end of the last kept word. Later pieces already start at a dip and use their own start.
      if (b == 0 && !words.empty()) anchor = quietest(frames, words.back().last, a);
      Candidate w = makeEvent(VocalEventKind::Word, a, last, anchor);
      w.event.levelDb = powerMeanDb(power, voiced);
      w.event.strength = std::clamp(confidence / static_cast<double>(voiced), 0.0, 1.0);
      words.push_back(w);
    }
  }
  std::vector<double> wordLevels;
  for (const auto& w : words) wordLevels.push_back(w.event.levelDb);
  const double wordMedian = median(wordLevels, kFloorDb);
  for (auto& w : words) {
    w.event.referenceDb = wordMedian;
    // A word 5 dB below the median gets +4.1 dB; the 9 dB limit is reached about 11 dB away from
    // it.
    w.event.gainDb = std::clamp((wordMedian - w.event.levelDb) * 0.82, -9.0, 9.0);
  }

  std::vector<VocalEvent> events;
  for (const auto* list : {&words, &sibilants, &breaths, &tonal})
    for (const auto& c : *list) events.push_back(c.event);
  // At equal starts the enum value decides, so a word comes before a tonal block that begins with
  // it.
  std::stable_sort(events.begin(), events.end(), [](const VocalEvent& a, const VocalEvent& b) {
    if (a.startSeconds != b.startSeconds) return a.startSeconds < b.startSeconds;
    return static_cast<int>(a.kind) < static_cast<int>(b.kind);
  });
  return events;
}

}  // namespace corvane::dsp
