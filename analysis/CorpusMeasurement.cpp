#include "analysis/CorpusMeasurement.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "analysis/MasteringProfiler.h"
#include "analysis/OfflinePitchTrack.h"
#include "analysis/RealFrameSpectrum.h"
#include "analysis/RunAside.h"
#include "dsp/BandTable.h"
#include "dsp/BassHitMap.h"
#include "dsp/CpuFeatures.h"

namespace corvane::analysis {

namespace {

constexpr int kFrameOrder = 12;
constexpr std::size_t kFrameLength = std::size_t{1} << kFrameOrder;  // 4096
constexpr std::size_t kHop = 1024;
constexpr std::size_t kTopBin = kFrameLength / 2;  // 2048
constexpr int kLowOrder = 14;
constexpr std::size_t kLowLength = std::size_t{1} << kLowOrder;  // 16384
constexpr std::size_t kLowTopBin = kLowLength / 2;               // 8192
constexpr std::size_t kBandCount = dsp::kBandCount;

// Far above any real signal, low enough that a 16384-point single-precision FFT of it and the
// double-precision power sums over a whole buffer cannot overflow.
constexpr float kSampleBound = 1.0e6f;

using BandPowers = std::array<double, kBandCount>;

float readSample(float x) noexcept { return std::isfinite(x) ? std::clamp(x, -kSampleBound, kSampleBound) : 0.0f; }

/** The upper median (element ⌊n/2⌋ of the sorted list), 0 for an empty list. This measurement's own
    rule: the event detector takes the mean of the middle two and must not share this helper. */
double upperMedian(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

/** 20·log10(sqrt(max/mean)) of a list of powers, -120 when the root is not above 1e-12. */
double crestDb(const std::vector<double>& powers) {
  if (powers.empty()) return -120.0;
  const double sum = std::accumulate(powers.begin(), powers.end(), 0.0);
  const double mean = sum / static_cast<double>(powers.size());
  const double peak = *std::max_element(powers.begin(), powers.end());
  const double root = std::sqrt(peak / mean);
  return root > 1e-12 && std::isfinite(root) ? 20.0 * std::log10(root) : -120.0;
}

double sampleStandardDeviation(const std::vector<double>& values) {
  if (values.size() < 2) return 0.0;
  const double n = static_cast<double>(values.size());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  double squares = 0.0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / (n - 1.0));
}

/** Hann window of the framework, not normalised. */
std::vector<float> hannWindow(std::size_t length) {
  std::vector<float> window(length);
  juce::dsp::WindowingFunction<float>::fillWindowingTables(window.data(), length,
                                                           juce::dsp::WindowingFunction<float>::hann, false);
  return window;
}

struct Channels {
  std::vector<float> left, right;
};

/** Per-frame series of the spectral pass. */
struct SpectralAnalysis {
  std::vector<double> summedPower;  // mid² + side² per bin, over all frames
  BandPowers midSum{}, sideSum{};
  std::vector<BandPowers> midSeries, sideSeries;
  std::vector<double> totalMid, totalSide;
  std::vector<double> airFlux;
  double binHz = 0.0;
};

/** Windows a frame's mid and side and writes their magnitude spectra. One per thread. */
class FrameSpectra {
 public:
  /** Writes frame `frame`'s mid magnitudes (bins 0 … kTopBin) to out, then its side magnitudes. */
  void compute(const Channels& in, const std::vector<float>& window, std::size_t frame, float* out) noexcept {
    const std::size_t start = frame * kHop;
    for (std::size_t i = 0; i < kFrameLength; ++i) {
      const float l = in.left[start + i];
      const float r = in.right[start + i];
      mid_[i] = (l + r) * 0.5f * window[i];
      side_[i] = (l - r) * 0.5f * window[i];
    }
    spectrum_.process(mid_.data(), out);
    spectrum_.process(side_.data(), out + kTopBin + 1);
  }

 private:
  RealFrameSpectrum spectrum_{kFrameOrder};
  std::vector<float> mid_ = std::vector<float>(kFrameLength);
  std::vector<float> side_ = std::vector<float>(kFrameLength);
};

constexpr std::size_t kSpectrumStride = 2 * (kTopBin + 1);  // a frame's mid magnitudes, then its side
// How many frames' spectra may be computed ahead of the accumulation: about 1 MB, however long the
// source. The helpers rarely fill it, since adding up a frame takes a fraction of computing one.
constexpr std::size_t kRingFrames = 64;
// Past four threads the pass is bounded by the calling thread's accumulation (about a fifth of its
// work), and the measurement's other passes want cores too.
constexpr std::size_t kMostFrameThreads = 4;
// Starting a thread costs about what a few frames do: a source this short in frames per thread
// gets fewer threads.
constexpr std::size_t kLeastFramesPerThread = 8;

/** The spectra of the frames between the threads that compute them and the calling thread, which
    adds them up in frame order. Frames are taken in order by whichever thread is free (which thread
    computes a frame changes none of its bits); frame f lives in slot f mod the slot count, so it is
    taken only once the frame that many before it has been added up. */
class FrameRing {
 public:
  FrameRing(const Channels& in, const std::vector<float>& window, std::size_t frames, std::size_t slots)
      : in_(in), window_(window), frames_(frames), done_(slots, 0), spectra_(slots * kSpectrumStride) {}

  /** A helper thread's loop: computes frames until none is left or the ring is stopped. */
  void computeFrames(FrameSpectra& worker) {
    std::unique_lock lock(lock_);
    for (;;) {
      slotFreed_.wait(lock, [&] { return stopped_ || next_ >= frames_ || mayTake(); });
      if (stopped_ || next_ >= frames_) return;
      computeNext(worker, lock);
    }
  }

  /** Frame `frame`'s spectra, once computed; the calling thread computes frames itself while it waits. */
  const float* waitFor(std::size_t frame, FrameSpectra& worker) {
    std::unique_lock lock(lock_);
    while (done_[frame % done_.size()] != frame + 1) {
      if (mayTake())
        computeNext(worker, lock);
      else
        frameDone_.wait(lock);
    }
    return slot(frame);
  }

  /** Frame `frame` is added up: its slot may be reused. */
  void release(std::size_t frame) {
    {
      const std::lock_guard lock(lock_);
      accumulated_ = frame + 1;
    }
    slotFreed_.notify_all();
  }

  /** The helpers take no further frames (the calling thread gives up, e.g. on an exception). */
  void stop() {
    {
      const std::lock_guard lock(lock_);
      stopped_ = true;
    }
    slotFreed_.notify_all();
  }

 private:
  bool mayTake() const noexcept { return !stopped_ && next_ < frames_ && next_ < accumulated_ + done_.size(); }
  float* slot(std::size_t frame) noexcept { return spectra_.data() + (frame % done_.size()) * kSpectrumStride; }

  void computeNext(FrameSpectra& worker, std::unique_lock<std::mutex>& lock) {
    const std::size_t frame = next_++;
    lock.unlock();
    worker.compute(in_, window_, frame, slot(frame));
    lock.lock();
    done_[frame % done_.size()] = frame + 1;
    frameDone_.notify_one();  // only the calling thread waits for frames
  }

  const Channels& in_;
  const std::vector<float>& window_;
  const std::size_t frames_;
  std::mutex lock_;
  std::condition_variable slotFreed_, frameDone_;
  std::size_t next_ = 0;         // the first frame no thread has taken
  std::size_t accumulated_ = 0;  // frames added up: their slots are free
  bool stopped_ = false;
  std::vector<std::size_t> done_;  // per slot: 1 + the frame whose spectra it holds, 0 for none
  std::vector<float> spectra_;
};

/** Threads for a pass of `items` independent pieces: as requested (0 = one per usable processor), with
 *  at least `leastPerThread` pieces each so a thread earns its start, between one and `most`. */
std::size_t workerThreadCount(unsigned requested, std::size_t items, std::size_t leastPerThread,
                              std::size_t most) {
  const unsigned wanted = requested > 0 ? requested : dsp::usableProcessorCount();
  return std::clamp<std::size_t>(std::min<std::size_t>(wanted, items / leastPerThread), 1, most);
}

SpectralAnalysis runSpectralPass(const Channels& in, double sampleRate, unsigned frameWorkers) {
  SpectralAnalysis a;
  const std::size_t length = in.left.size();
  a.binHz = sampleRate / static_cast<double>(kFrameLength);
  a.summedPower.assign(kTopBin + 1, 0.0);

  std::array<int, kTopBin + 1> bandOfBin{};
  for (std::size_t k = 0; k <= kTopBin; ++k) {
    const double f = static_cast<double>(k) * a.binHz;
    bandOfBin[k] = -1;
    for (std::size_t b = 0; b < kBandCount; ++b)
      if (dsp::kBands[b].lo <= f && f < dsp::kBands[b].hi) bandOfBin[k] = static_cast<int>(b);
  }

  const std::size_t frames = length >= kFrameLength ? (length - kFrameLength) / kHop + 1 : 0;
  a.midSeries.reserve(frames);
  a.sideSeries.reserve(frames);
  a.totalMid.reserve(frames);
  a.totalSide.reserve(frames);
  a.airFlux.reserve(frames);
  if (frames == 0) return a;

  // The windows and transforms of a frame read nothing of the other frames, so they run on several
  // threads; every sum across frames is taken on this thread in frame order, exactly as when one
  // thread computes and adds up frame after frame, so the result has the same bits.
  const std::vector<float> window = hannWindow(kFrameLength);
  const std::size_t threads = workerThreadCount(frameWorkers, frames, kLeastFramesPerThread, kMostFrameThreads);
  // One thread alone computes each frame just before adding it up: one slot keeps it in cache.
  FrameRing ring(in, window, frames, threads > 1 ? std::min(frames, kRingFrames) : 1);
  std::vector<FrameSpectra> workers(threads);  // [0] is this thread's
  std::array<std::future<void>, kMostFrameThreads - 1> helpers;
  // Destroyed before the helpers' futures, which join their threads: however this function is
  // left, they stop waiting for slots first.
  const struct StopOnExit {
    FrameRing& ring;
    ~StopOnExit() { ring.stop(); }
  } stopOnExit{ring};
  // A thread that cannot be had leaves its frames to the others: runAside then defers the task,
  // which is never asked for.
  for (std::size_t t = 1; t < threads; ++t)
    helpers[t - 1] = runAside([&ring, &worker = workers[t]] { ring.computeFrames(worker); });

  std::vector<float> air, previousAir;
  constexpr int kAirBand = 8;

  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float* midMagnitude = ring.waitFor(frame, workers[0]);
    const float* sideMagnitude = midMagnitude + kTopBin + 1;

    BandPowers bandMid{}, bandSide{};
    air.clear();
    for (std::size_t k = 0; k <= kTopBin; ++k) {
      const double m = midMagnitude[k];
      const double s = sideMagnitude[k];
      a.summedPower[k] += m * m + s * s;
      const int b = bandOfBin[k];
      if (b < 0) continue;
      bandMid[static_cast<std::size_t>(b)] += m * m;
      bandSide[static_cast<std::size_t>(b)] += s * s;
      if (b == kAirBand) air.push_back(midMagnitude[k]);
    }
    double totalMid = 0.0, totalSide = 0.0;
    for (std::size_t b = 0; b < kBandCount; ++b) {
      a.midSum[b] += bandMid[b];
      a.sideSum[b] += bandSide[b];
      totalMid += bandMid[b];
      totalSide += bandSide[b];
    }
    a.midSeries.push_back(bandMid);
    a.sideSeries.push_back(bandSide);
    a.totalMid.push_back(totalMid);
    a.totalSide.push_back(totalSide);
    if (!previousAir.empty() && previousAir.size() == air.size()) {
      double flux = 0.0;
      for (std::size_t k = 0; k < air.size(); ++k) flux += std::max(double(air[k]) - double(previousAir[k]), 0.0);
      a.airFlux.push_back(flux);
    }
    std::swap(air, previousAir);
    ring.release(frame);
  }
  return a;
}

void fillBandMeasures(const SpectralAnalysis& a, CorpusTrackDescriptor& d) {
  double total = 0.0;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double sum = a.midSum[b] + a.sideSum[b];
    d.bandSideSharePercent[b] = sum > 0.0 ? a.sideSum[b] / sum * 100.0 : 0.0;
    total += sum;
  }
  for (std::size_t b = 0; b < kBandCount; ++b)
    d.bandSharePercent[b] = total > 0.0 ? (a.midSum[b] + a.sideSum[b]) / total * 100.0 : 0.0;
  double jagged = 0.0;
  for (std::size_t b = 0; b + 1 < kBandCount; ++b)
    jagged += std::abs(d.bandSideSharePercent[b + 1] - d.bandSideSharePercent[b]);
  d.bandShareJaggedness = jagged * 0.125;
  const double lowMid = a.midSum[0] + a.midSum[1];
  const double lowSide = a.sideSum[0] + a.sideSum[1];
  d.lowBandBalance = lowMid + lowSide > 0.0 ? (lowMid - lowSide) / (lowMid + lowSide) : 1.0;
}

void fillPerSecondMeasures(const SpectralAnalysis& a, double sampleRate, CorpusTrackDescriptor& d) {
  const auto window = static_cast<std::size_t>(std::floor(std::max(sampleRate / double(kHop), 1.0)));
  const std::size_t windows = a.totalMid.size() / window;
  std::vector<double> balances, shares;
  for (std::size_t w = 0; w < windows; ++w) {
    double mid = 0.0, side = 0.0;
    for (std::size_t f = w * window; f < (w + 1) * window; ++f) {
      mid += a.totalMid[f];
      side += a.totalSide[f];
    }
    if (!(mid + side > 0.0)) continue;
    balances.push_back((mid - side) / (mid + side));
    shares.push_back(side / (mid + side) * 100.0);
  }
  d.balanceSpread = sampleStandardDeviation(balances);
  d.sideShareSpread = sampleStandardDeviation(shares);
  if (shares.size() >= 2) {
    double change = 0.0;
    for (std::size_t i = 1; i < shares.size(); ++i) change += std::abs(shares[i] - shares[i - 1]);
    d.sideShareFlux = change / static_cast<double>(shares.size() - 1);
  }
}

double meanPower(const std::vector<double>& power, std::size_t first, std::size_t last) {
  double sum = 0.0;
  for (std::size_t k = first; k <= last; ++k) sum += power[k];
  return sum / static_cast<double>(last - first + 1);
}

void fillBandwidthEdge(const SpectralAnalysis& a, CorpusTrackDescriptor& d) {
  const double binHz = a.binHz;
  const auto bin = [&](double f) { return std::min(static_cast<std::size_t>(std::floor(f / binHz)), kTopBin); };
  const double reference = meanPower(a.summedPower, bin(1000.0), bin(4000.0));
  if (!(reference > 0.0)) return;

  const double top = binHz * static_cast<double>(kTopBin);
  std::vector<double> frequency, power;
  if (top > 4000.0) {
    for (int j = 0;; ++j) {
      const double f = 4000.0 * std::exp2(j / 12.0);
      if (!(f < top)) break;
      const std::size_t first = bin(std::max(f * std::exp2(-1.0 / 24.0), 0.0));
      const std::size_t last = bin(std::max(f * std::exp2(1.0 / 24.0), 0.0));
      if (first >= last) continue;
      frequency.push_back(f);
      power.push_back(meanPower(a.summedPower, first, last));
    }
  }
  double largest = 0.0;
  std::size_t at = 0;
  bool found = false;
  for (std::size_t i = 1; i < frequency.size(); ++i) {
    if (frequency[i] < 8000.0) continue;
    double drop = -120.0;
    if (power[i] > 0.0) {
      const double root = std::sqrt(power[i - 1] / power[i]);
      if (root > 1e-12) drop = 20.0 * std::log10(root);
    }
    if (!found || drop > largest) {
      largest = drop;
      at = i;
      found = true;
    }
  }
  if (found && largest >= 6.0) {
    d.bandwidthEdgeHz = frequency[at - 1];
    d.bandwidthEdgeDropDb = largest;
  } else {
    d.bandwidthEdgeHz = top;
    d.bandwidthEdgeDropDb = 0.0;
  }
  d.fullBandwidth = d.bandwidthEdgeHz >= 16000.0;
}

void fillHighBandMeasures(const SpectralAnalysis& a, CorpusTrackDescriptor& d) {
  const std::size_t frames = a.midSeries.size();
  std::vector<double> presence(frames);
  double presenceSum = 0.0, allSum = 0.0;
  for (std::size_t f = 0; f < frames; ++f) {
    const auto& m = a.midSeries[f];
    const auto& s = a.sideSeries[f];
    presence[f] = m[6] + s[6] + m[7] + s[7];
    presenceSum += presence[f];
    for (std::size_t b = 0; b < kBandCount; ++b) allSum += m[b] + s[b];
  }
  d.highBandCrestDb = crestDb(presence);
  if (frames > 0) {
    std::vector<double> sorted = presence;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) {
      return sorted[std::min(frames - 1, static_cast<std::size_t>(std::floor(q * static_cast<double>(frames))))];
    };
    const double median = sorted[frames / 2];
    const double p90 = at(0.9);
    const double p99 = at(0.99);
    const double ratio = median > 0.0 ? p90 / median : 0.0;
    d.highBandSustain = median > 0.0 && ratio > 0.0 ? 1.0 - 1.0 / ratio : 0.0;
    const double share = allSum > 0.0 ? presenceSum / allSum * 100.0 : 0.0;
    const double peakiness = median > 0.0 ? std::sqrt(p99 / median) : 0.0;
    d.harshness = share * peakiness;
  }
  if (!a.airFlux.empty())
    d.airFluxMean = std::accumulate(a.airFlux.begin(), a.airFlux.end(), 0.0) / static_cast<double>(a.airFlux.size());

  const double brilliance = a.midSum[7] + a.sideSum[7];
  const double air = a.midSum[8] + a.sideSum[8];
  d.presenceToAirRatio = air > 0.0 ? brilliance / air : 0.0;
  // With air but no brilliance at all the ratio is unbounded: report the top of the dB scale
  // rather than an infinity that would poison everything downstream.
  if (brilliance > 0.0) {
    const double root = std::sqrt(air / brilliance);
    d.airToPresenceDb = root > 1e-12 ? std::min(20.0 * std::log10(root), 120.0) : -120.0;
  } else {
    d.airToPresenceDb = air > 0.0 ? 120.0 : -120.0;
  }
}

/** The fundamental bin of a hit's spectrum, 0 when none qualifies. */
std::size_t findFundamental(const std::vector<float>& x, double binHz) {
  const auto clampBin = [](double k) {
    return static_cast<std::size_t>(std::clamp(std::floor(k), 0.0, double(kLowTopBin)));
  };
  const std::size_t first = clampBin(25.0 / binHz);
  const std::size_t last = clampBin(120.0 / binHz);
  const auto support = [&](double f, double h) {
    const std::size_t q = clampBin(h * f / binHz);
    if (q + 1 >= kLowTopBin) return 1e-12;
    const double below = q == 0 ? x[0] : x[q - 1];
    return std::max({below, double(x[q]), double(x[q + 1])}) + 1e-12;
  };
  double bestScore = -1e30;
  std::size_t best = 0;
  for (std::size_t k = first; k <= last; ++k) {
    const double f = static_cast<double>(k) * binHz;
    if (f == 0.0 || !(x[k] > 0.0f)) continue;
    const double score = std::log(double(x[k]) + 1e-12) + std::log(support(f, 2.0)) + std::log(support(f, 3.0));
    if (score > bestScore) {
      bestScore = score;
      best = k;
    }
  }
  return best;
}

/** Decay time of a hit from its peak sample, or a negative value when the envelope never falls
    below a tenth of its early peak. */
double hitDecaySeconds(const std::vector<float>& mono, std::size_t p, double sampleRate) {
  const std::size_t end = std::min(p + static_cast<std::size_t>(std::floor(3.0 * sampleRate)), mono.size());
  const std::size_t attackEnd = p + static_cast<std::size_t>(std::floor(0.03 * sampleRate));
  const double c = std::exp(-1.0 / (0.01 * sampleRate));
  double env = 0.0, peak = 0.0;
  for (std::size_t i = p; i < end; ++i) {
    const double x = std::abs(double(mono[i]));
    env = std::max(x, c * env + (1.0 - c) * x);
    if (i <= attackEnd) {
      peak = std::max(peak, env);
    } else if (peak > 0.0 && env < 0.1 * peak) {
      return i - p >= 1 ? static_cast<double>(i - p) / sampleRate : -1.0;
    }
  }
  return -1.0;
}

/** The low-end measures taken from the spectral pass (band shares filled first). */
void fillLowEndShares(const SpectralAnalysis& a, CorpusTrackDescriptor& d) {
  const double share0 = d.bandSharePercent[0], share1 = d.bandSharePercent[1];
  d.subToLowBassShare = share0 + share1 > 0.0 ? share0 / (share0 + share1) : 0.0;

  std::vector<double> low(a.midSeries.size());
  for (std::size_t f = 0; f < low.size(); ++f)
    low[f] = a.midSeries[f][0] + a.sideSeries[f][0] + a.midSeries[f][1] + a.sideSeries[f][1];
  d.lowBandCrestDb = crestDb(low);
}

/** What one hit contributes to the hit measures. */
struct HitMeasure {
  bool found = false;   // a fundamental was found (never for a hit too near the end to take a frame)
  bool usable = false;  // its harmonics 2 to 5 were all below the fundamental and within the spectrum
  std::array<double, 4> ratios{};
  double decaySeconds = -1.0;
};

/** What every hit's measurement reads. */
struct HitContext {
  const std::vector<float>& mono;
  const std::vector<float>& window;
  double binHz;
  double sampleRate;
};

/** Measures one hit at a time from its peak sample. One per thread. */
class HitSpectrum {
 public:
  HitMeasure measure(const HitContext& c, std::int64_t peak) noexcept {
    HitMeasure m;
    if (peak < 0 || static_cast<std::uint64_t>(peak) + kLowLength > c.mono.size()) return m;
    const auto p = static_cast<std::size_t>(peak);
    for (std::size_t i = 0; i < kLowLength; ++i) frame_[i] = c.mono[p + i] * c.window[i];
    spectrum_.process(frame_.data(), x_.data());

    const std::size_t fundamental = findFundamental(x_, c.binHz);
    const double m0 = fundamental > 0 ? double(x_[fundamental]) : 0.0;
    if (!(m0 > 0.0)) return m;
    m.found = true;

    const double f0 = static_cast<double>(fundamental) * c.binHz;
    bool usable = true;
    for (std::size_t h = 2; h <= 5 && usable; ++h) {
      const auto q = static_cast<std::size_t>(
          std::clamp(std::floor(static_cast<double>(h) * f0 / c.binHz), 0.0, double(kLowTopBin)));
      if (q + 2 >= kLowTopBin) {
        usable = false;
        break;
      }
      double top = 0.0;
      if (q >= 2)
        for (std::size_t k = q - 2; k <= q + 2; ++k) top = std::max(top, double(x_[k]));
      m.ratios[h - 2] = top / m0;
      if (m.ratios[h - 2] > 1.0) usable = false;
    }
    m.usable = usable;
    m.decaySeconds = hitDecaySeconds(c.mono, p, c.sampleRate);
    return m;
  }

 private:
  RealFrameSpectrum spectrum_{kLowOrder};
  std::vector<float> frame_ = std::vector<float>(kLowLength);
  std::vector<float> x_ = std::vector<float>(kLowTopBin + 1);
};

// A hit takes a 16384-point transform and up to three seconds of envelope, about what starting a
// thread costs several times over; the spectral pass's threads run beside these, so four at most.
constexpr std::size_t kMostHitThreads = 4;
constexpr std::size_t kLeastHitsPerThread = 3;

/** The measures of the low-end hits, which need nothing of the other passes. */
void fillLowEndHits(const Channels& in, double sampleRate, unsigned hitWorkers, CorpusTrackDescriptor& d) {
  const std::size_t length = in.left.size();
  std::vector<float> mono(length);
  for (std::size_t i = 0; i < length; ++i) mono[i] = (in.left[i] + in.right[i]) * 0.5f;

  // Sparse material may not give the map its sixteen hits for corrections; its hit list is still
  // measured, so only a failed capture or an empty list skips the hit measures.
  dsp::BassHitMap map;
  const double seconds = static_cast<double>(length) / sampleRate;
  if (!map.prepare(sampleRate, std::max(seconds + 1.0, 60.0)) || !map.beginCapture() ||
      !map.captureStereo(in.left, in.right, 0))
    return;
  map.finalize();
  if (map.failed() || map.hitCount() == 0) return;
  const auto hits = map.hits();

  std::vector<double> levels;
  for (const auto& hit : hits) levels.push_back(hit.peakLevelDb);
  const double median = upperMedian(levels);
  std::vector<std::int64_t> strong;
  std::vector<double> strongLevels;
  for (const auto& hit : hits)
    if (hit.peakLevelDb >= median - 12.0) {
      strong.push_back(hit.peakSample);
      strongLevels.push_back(hit.peakLevelDb);
    }
  d.hitRatePerSecond = static_cast<double>(strong.size()) / seconds;
  std::sort(strongLevels.begin(), strongLevels.end());
  const double n1 = static_cast<double>(strongLevels.size() - 1);
  d.hitLevelSpreadDb = strongLevels[static_cast<std::size_t>(std::floor(0.9 * n1))] -
                       strongLevels[static_cast<std::size_t>(std::floor(0.1 * n1))];

  // Each hit's spectrum, harmonics and decay read nothing of the other hits, so they are measured
  // on several threads; the counts and lists the medians are taken from are filled afterwards on
  // this thread in hit order, exactly as when one thread measures hit after hit.
  const std::vector<float> window = hannWindow(kLowLength);
  const HitContext context{mono, window, sampleRate / static_cast<double>(kLowLength), sampleRate};
  std::vector<HitMeasure> measures(strong.size());
  const std::size_t threads = workerThreadCount(hitWorkers, strong.size(), kLeastHitsPerThread, kMostHitThreads);
  std::vector<HitSpectrum> workers(threads);  // [0] is this thread's
  std::atomic<std::size_t> next{0};
  const auto measureHits = [&](HitSpectrum& worker) {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < strong.size();
         i = next.fetch_add(1, std::memory_order_relaxed))
      measures[i] = worker.measure(context, strong[i]);
  };
  {
    // A thread that cannot be had leaves its hits to the others: runAside then defers the task,
    // which is never asked for. The futures join their threads before `measures` is read.
    std::array<std::future<void>, kMostHitThreads - 1> helpers;
    for (std::size_t t = 1; t < threads; ++t)
      helpers[t - 1] = runAside([&measureHits, &worker = workers[t]] { measureHits(worker); });
    measureHits(workers[0]);
  }

  std::array<std::vector<double>, 4> ratios;
  std::vector<double> decays;
  std::size_t found = 0, recorded = 0;
  for (const HitMeasure& m : measures) {
    if (!m.found) continue;
    ++found;
    if (m.usable) {
      ++recorded;
      for (std::size_t h = 0; h < 4; ++h) ratios[h].push_back(m.ratios[h]);
    }
    if (m.decaySeconds > 0.0) decays.push_back(m.decaySeconds);
  }

  for (std::size_t h = 0; h < 4; ++h) d.lowEndHarmonicRatio[h] = upperMedian(ratios[h]);
  d.lowEndDecaySeconds = upperMedian(decays);
  const auto& r = d.lowEndHarmonicRatio;
  d.lowEndOddEvenRatio = r[0] + r[2] > 0.0 ? (r[1] + r[3]) / (r[0] + r[2]) : 0.0;
  d.lowEndHarmonicCoverage = found > 0 ? static_cast<double>(recorded) / static_cast<double>(found) : 0.0;
}

void fillCentreSteadiness(const SpectralAnalysis& a, double sampleRate, CorpusTrackDescriptor& d) {
  const auto window = static_cast<std::size_t>(std::floor(std::max(0.25 * sampleRate / double(kHop), 1.0)));
  const std::size_t windows = a.midSeries.size() / window;
  std::vector<double> values;
  for (std::size_t w = 0; w < windows; ++w) {
    double side = 0.0, centre = 0.0;
    for (std::size_t f = w * window; f < (w + 1) * window; ++f)
      for (std::size_t b = 3; b <= 6; ++b) {
        side += a.sideSeries[f][b];
        centre += std::max(a.midSeries[f][b] - a.sideSeries[f][b], 0.0);
      }
    if (side > 0.0 && centre > 0.0) values.push_back(10.0 * std::log10(centre / side));
  }
  if (values.empty()) return;
  const double median = upperMedian(values);
  d.centreToSideMedianDb = median;
  d.centreToSideStdDb = sampleStandardDeviation(values);
  const auto steady = std::count_if(values.begin(), values.end(), [&](double v) { return v >= median - 6.0; });
  d.centreToSideSteadyFraction = static_cast<double>(steady) / static_cast<double>(values.size());
}

void fillPitchStatistics(const juce::AudioBuffer<float>& buffer, double sampleRate, CorpusTrackDescriptor& d) {
  const auto length = static_cast<std::size_t>(buffer.getNumSamples());
  const auto hop = static_cast<std::size_t>(std::floor(0.01 * sampleRate));
  const auto window = static_cast<std::size_t>(std::floor(0.046 * sampleRate));
  if (hop == 0 || window == 0 || window >= length) return;

  const int channels = buffer.getNumChannels();
  std::vector<float> mono(length, 0.0f);
  for (int c = 0; c < channels; ++c) {
    const float* data = buffer.getReadPointer(c);
    for (std::size_t i = 0; i < length; ++i) mono[i] += readSample(data[i]);
  }
  for (float& v : mono) v /= static_cast<float>(channels);

  const OfflinePitchTrack track = trackPitch(mono, sampleRate, window, hop);
  std::vector<double> cents, slews;
  std::size_t frames = 0, voiced = 0;
  bool previousVoiced = false;
  double previousMidi = 0.0;
  for (const PitchEstimate& e : track.frames) {
    ++frames;
    if (!e.voiced) {
      previousVoiced = false;
      continue;
    }
    ++voiced;
    cents.push_back(std::abs(e.midiNote - std::round(e.midiNote)) * 100.0);
    if (previousVoiced) {
      const double slew = std::abs(e.midiNote - previousMidi) * 100.0 / 0.01;
      if (slew > 1.0) slews.push_back(slew);
    }
    previousMidi = e.midiNote;
    previousVoiced = true;
  }
  d.voicedFraction = frames > 0 ? static_cast<double>(voiced) / static_cast<double>(frames) : 0.0;
  if (cents.size() >= 200) {
    std::sort(cents.begin(), cents.end());
    d.medianAbsCentsOff = cents[cents.size() / 2];
    d.p90AbsCentsOff = cents[static_cast<std::size_t>(std::floor(0.9 * static_cast<double>(cents.size() - 1)))];
    if (!slews.empty()) d.medianSlewCentsPerSecond = upperMedian(slews);
  }
}

CorpusTrackDescriptor measure(const juce::AudioBuffer<float>& buffer, double sampleRate, CorpusMeasurementParts parts) {
  CorpusTrackDescriptor d;
  const int length = buffer.getNumSamples();
  if (buffer.getNumChannels() < 2 || !std::isfinite(sampleRate) || sampleRate <= 0.0 || length < 1) return d;

  Channels in;
  in.left.resize(static_cast<std::size_t>(length));
  in.right.resize(static_cast<std::size_t>(length));
  const float* left = buffer.getReadPointer(0);
  const float* right = buffer.getReadPointer(1);
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    in.left[i] = readSample(left[i]);
    in.right[i] = readSample(right[i]);
  }

  const auto measureLoudness = [&] {
    if (!parts.loudness) return;
    MasteringProfiler profiler;
    if (!profiler.prepare(sampleRate)) return;
    profiler.beginFullSourceCapture();
    profiler.process(in.left, in.right);
    profiler.finishFullSourceCapture();
    d.mastering = profiler.result();
  };
  if (in.left.size() < kFrameLength) {
    measureLoudness();
    return d;
  }

  // The loudness, spectral, low-end-hit and pitch passes read the same input and nothing of each
  // other: the calling thread takes the loudness pass (or, when that is left out, the spectral
  // pass), the others run on threads of their own, and everything that combines them waits for
  // all of them. Each pass writes its own record, so the result is the same as one pass after
  // another. A pass left out starts no thread.
  std::future<SpectralAnalysis> spectralPass;
  if (parts.loudness) spectralPass = runAside([&] { return runSpectralPass(in, sampleRate, parts.frameWorkers); });
  auto hitsPass = runAside([&] {
    CorpusTrackDescriptor hits;
    if (in.left.size() > kLowLength) fillLowEndHits(in, sampleRate, parts.frameWorkers, hits);
    return hits;
  });
  std::future<CorpusTrackDescriptor> pitchPass;
  if (parts.pitchStatistics)
    pitchPass = runAside([&] {
      CorpusTrackDescriptor pitch;
      fillPitchStatistics(buffer, sampleRate, pitch);
      return pitch;
    });
  measureLoudness();
  const SpectralAnalysis spectral =
      parts.loudness ? spectralPass.get() : runSpectralPass(in, sampleRate, parts.frameWorkers);
  const CorpusTrackDescriptor hits = hitsPass.get();
  const CorpusTrackDescriptor pitch = parts.pitchStatistics ? pitchPass.get() : CorpusTrackDescriptor{};

  fillBandMeasures(spectral, d);
  fillPerSecondMeasures(spectral, sampleRate, d);
  fillBandwidthEdge(spectral, d);
  fillHighBandMeasures(spectral, d);
  if (in.left.size() > kLowLength) {
    fillLowEndShares(spectral, d);
    d.lowEndHarmonicRatio = hits.lowEndHarmonicRatio;
    d.lowEndDecaySeconds = hits.lowEndDecaySeconds;
    d.hitRatePerSecond = hits.hitRatePerSecond;
    d.hitLevelSpreadDb = hits.hitLevelSpreadDb;
    d.lowEndOddEvenRatio = hits.lowEndOddEvenRatio;
    d.lowEndHarmonicCoverage = hits.lowEndHarmonicCoverage;
  }
  fillCentreSteadiness(spectral, sampleRate, d);
  d.medianAbsCentsOff = pitch.medianAbsCentsOff;
  d.p90AbsCentsOff = pitch.p90AbsCentsOff;
  d.medianSlewCentsPerSecond = pitch.medianSlewCentsPerSecond;
  d.voicedFraction = pitch.voicedFraction;

  d.confidence = d.mastering.valid ? 1.0 : 0.5;
  d.valid = true;
  return d;
}

}  // namespace

CorpusTrackDescriptor measureCorpusDescriptor(const juce::AudioBuffer<float>& buffer, double sampleRate,
                                              CorpusMeasurementParts parts) {
  // The reference thread must survive a refused allocation: it gets an invalid descriptor and
  // simply collects again.
  try {
    return measure(buffer, sampleRate, parts);
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
}

}  // namespace corvane::analysis
