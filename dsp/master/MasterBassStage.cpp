/*
 * Shapes the low end of a mono block or a stereo pair, handled as mid and side. Each block takes
 * one snapshot of the atomic settings and designs its filters from it; each sample then feeds a
 * kick detector with the unprocessed input, and the detector sets the gain of a ride shelf. The
 * signal runs through bell, weight shelf, ride and optional hit-map shelf, with a further shelf on
 * the side, and is crossfaded with the dry input by the enable ramp. Filter states, ride and
 * learned reference persist between blocks, so prepare must come first and blocks must arrive in
 * order.
 */
#include "dsp/master/MasterBassStage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvane::dsp {

namespace {

// Bound on samples entering and leaving the processing, about 30 dB above full scale.
constexpr double kLimit = 32.0;
// Decaying values smaller than this become exact zeros, which keeps them out of the slow denormal
// range.
constexpr double kFlush = 1e-20;
// Below this level the detector counts silence. The literal is the one this stage was tuned with
// (a hair under -54 dB); kept as is so the detector's timing stays what it was.
constexpr double kQuietLevel = 0.001990535852767485;
// Sits about 6 dB above the quiet level, so a signal hovering around one threshold does not arm
// and trigger in turn.
constexpr double kOnsetLevel = 0.00398107170553497;     // -48 dB
constexpr double kEnvelopeFloor = 0.00223872113856834;  // -53 dB
constexpr double kHitFloor = 0.0112201845430196;        // -39 dB

/** The smoothing step of this stage: 1 - exp(-1/max(T·rate, 1)), used as y += (x - y)·c. */
double step(double seconds, double rate) noexcept { return 1.0 - smoothingCoefficientFloored(seconds, rate); }

// At least one sample, so no timer is zero long. At 48 kHz 18 ms is 864 samples, 12 ms is 576 and
// 6 ms is 288.
std::uint64_t countOf(double seconds, double rate) noexcept {
  return static_cast<std::uint64_t>(std::max(1.0, std::round(seconds * rate)));
}

double flushed(double v) noexcept { return std::abs(v) < kFlush ? 0.0 : v; }

/** Shelf amplitude A = 10^(dB/40) with the stage's guards: at most +18 dB, 0.01 below -80 dB. */
double shelfA(double db) noexcept {
  // 10^(-80/40) is 0.01, so the guard joins the formula without a jump.
  if (db < -80.0) return 0.01;
  return std::pow(10.0, std::min(db, 18.0) / 40.0);
}

double settingOf(double value, double lo, double hi, double fallback) noexcept {
  return sanitise(value, lo, hi, fallback);
}

}  // namespace

// Keeps a shelf corner under the Nyquist frequency at low rates: at 8 kHz the upper bound is 3600
// Hz.
double MasterBassStage::corner(double hz) const noexcept {
  const double limited = std::min(hz, 0.45 * sampleRate_);
  return limited < 10.0 ? 10.0 : limited;
}

void MasterBassStage::prepare(double sampleRate) {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  enableStep_ = 1.0 / std::max(1.0, std::round(0.005 * sampleRate_));
  const double r = sampleRate_;
  c0_8ms_ = step(0.0008, r);
  c18ms_ = step(0.018, r);
  c55ms_ = step(0.055, r);
  c180ms_ = step(0.180, r);
  c5ms_ = step(0.005, r);
  c0_45ms_ = step(0.00045, r);
  c4_5ms_ = step(0.0045, r);
  c2_5s_ = step(2.5, r);
  c1s_ = step(1.0, r);
  c4s_ = step(4.0, r);
  n18ms_ = countOf(0.018, r);
  n80ms_ = countOf(0.080, r);
  n12ms_ = countOf(0.012, r);
  n6ms_ = countOf(0.006, r);
  // Built for the default 120 Hz; run() rebuilds it when the frequency setting gives another
  // corner.
  buildHitMapTable(corner(1.16 * 120.0));
  reset();
}

void MasterBassStage::buildHitMapTable(double cornerHz) noexcept {
  // 1.85 dB per unit of correction: index i stands for the correction i/100 - 1.5.
  for (int i = 0; i < kHitMapShelves; ++i) {
    // Index 0 gives -2.775 dB, index 150 about 0 dB and index 250 +1.85 dB.
    const double db = (i / 250.0 * 2.5 - 1.5) * 1.85;
    const BiquadCoefficients c = cookbook::lowShelfA(cornerHz, shelfA(db), 1.0, sampleRate_);
    hitMapTable_[static_cast<std::size_t>(i)] = {c.b0, c.b1, c.b2, c.a1, c.a2};
  }
  hitMapCorner_ = cornerHz;
  hitMapValid_ = true;
}

// Resets the detector and the ride but keeps the learned reference and the hit count, so switching
// only the ride off does not lose them.
void MasterBassStage::clearRide() noexcept {
  for (auto& s : ride_) s.clear();
  for (auto& s : detector_) s.clear();
  fast_ = slow_ = previousFast_ = previousLevel_ = 0.0;
  quietCount_ = measureCount_ = sumCount_ = 0;
  // The largest value means no onset yet, which lets the 80 ms spacing test pass at once.
  sinceOnset_ = std::numeric_limits<std::uint64_t>::max();
  peak_ = sumSquares_ = 0.0;
  rideTarget_ = rideCurrentDb_ = rideCoefficientsDb_ = 0.0;
  // Identity matches the 0 dB noted in rideCoefficientsDb_. run() redesigns the shelf only when
  // the two ride values differ, so these must be reset together.
  for (auto& s : ride_) s.c = BiquadCoefficients::identity();
  gateWeight_ = 0.0;
  measuring_ = false;
  armed_ = true;
}

// Clears the states of the weight, hit-map, split and bell filters but leaves their coefficients.
// run() also calls this in mid-block after a fault, when the block's designs are still needed. The
// enable ramp is left to the caller.
void MasterBassStage::clearState() noexcept {
  for (auto* group : {&weight_, &hitShelf_, &split_})
    for (auto& s : *group) s.clear();
  bell_.clear();
  sideShelf_.clear();
  sideShelf_.c = BiquadCoefficients::identity();
  sideShelfCountdown_ = 0;
  clearRide();
  reference_ = -120.0;
  referenceInitialised_ = false;
  lastHit_ = -120.0;
  hits_ = 0;
  midEnergy_ = sideEnergy_ = 0.0;
  sideReduction_ = 0.0;
}

void MasterBassStage::publishRest() noexcept {
  rideDbOut_.store(0.0f, std::memory_order_relaxed);
  referenceDbOut_.store(-120.0f, std::memory_order_relaxed);
  lastHitDbOut_.store(-120.0f, std::memory_order_relaxed);
  hitCountOut_.store(0, std::memory_order_relaxed);
}

void MasterBassStage::reset() noexcept {
  clearState();
  enableMix_ = 0.0;
  active_ = false;
  rideRunning_ = false;
  publishRest();
}

void MasterBassStage::setSettings(const MasterBassStageSettings& s) noexcept {
  constexpr auto order = std::memory_order_relaxed;
  enabled_.store(s.enabled, order);
  freqHz_.store(static_cast<float>(settingOf(s.freqHz, 35.0, 240.0, 120.0)), order);
  weightDb_.store(static_cast<float>(settingOf(s.weightDb, -3.0, 6.5, 2.2)), order);
  tiltDb_.store(static_cast<float>(settingOf(s.tiltDb, -3.0, 3.0, 0.0)), order);
  amount_.store(static_cast<float>(settingOf(s.amount, 0.0, 1.0, 1.0)), order);
  maxBoostDb_.store(static_cast<float>(settingOf(s.maxBoostDb, 0.0, 12.0, 3.0)), order);
  maxCutDb_.store(static_cast<float>(settingOf(s.maxCutDb, 0.0, 12.0, 3.0)), order);
  adaptive_.store(s.adaptive, order);
  targetDb_.store(static_cast<float>(settingOf(s.targetDb, -48.0, -1.0, -12.0)), order);
  lowSideSharePct_.store(static_cast<float>(settingOf(s.lowSideSharePct, 0.0, 50.0, 0.3)), order);
}

MasterBassStageSettings MasterBassStage::settings() const noexcept {
  constexpr auto order = std::memory_order_relaxed;
  return {enabled_.load(order),  freqHz_.load(order),         weightDb_.load(order), tiltDb_.load(order),
          amount_.load(order),   maxBoostDb_.load(order),     maxCutDb_.load(order), adaptive_.load(order),
          targetDb_.load(order), lowSideSharePct_.load(order)};
}

void MasterBassStage::detectAndRide(double xL, double xR, bool stereo, const MasterBassStageSettings& s) noexcept {
  // This flag is local: a fault in the detector restarts only its own two low-passes and leaves
  // the audio filters running.
  bool fault = false;
  // 1. Broadband level and the low-band detector.
  double level = std::abs(xL), detector = 0.0;
  if (stereo) {
    // The mean over both channels makes equal left and right read the same as mono, so the
    // thresholds hold for both layouts.
    level = std::sqrt((xL * xL + xR * xR) / 2.0);
    const double l = detector_[0].step(xL, fault), r = detector_[1].step(xR, fault);
    detector = std::sqrt((l * l + r * r) / 2.0);
  } else {
    detector = std::abs(detector_[0].step(xL, fault));
  }
  if (fault) {
    for (auto& d : detector_) d.clear();
    detector = 0.0;
  }
  // 2. Envelopes.
  fast_ = flushed(fast_ + (detector - fast_) * (detector > fast_ ? c0_8ms_ : c18ms_));
  // The fast envelope rises in 0.8 ms and falls in 18 ms, the slow one takes 55 and 180 ms; a kick
  // shows up as the fast one pulling ahead.
  slow_ = flushed(slow_ + (detector - slow_) * (detector > slow_ ? c55ms_ : c180ms_));
  // 3. 18 ms of quiet arm the detector.
  if (level < kQuietLevel) {
    if (quietCount_ < std::numeric_limits<std::uint64_t>::max()) ++quietCount_;
    if (quietCount_ >= n18ms_) armed_ = true;
  } else {
    quietCount_ = 0;
  }
  // 4. Onset: a level crossing after quiet, or a sharp rise of the low band.
  const bool crossing = level >= kOnsetLevel && armed_ && previousLevel_ < kOnsetLevel;
  // Finds kicks inside continuous music, where no quiet arms the detector: 80 ms since the last
  // onset, the fast envelope 2.5 times (about 8 dB) above the slow one and still climbing by more
  // than 0.5 % per sample.
  const bool rise = sinceOnset_ >= n80ms_ && fast_ >= kEnvelopeFloor && fast_ > 2.5 * std::max(slow_, kEnvelopeFloor) &&
                    fast_ > 1.005 * previousFast_;
  if (crossing || rise) {
    armed_ = false;
    peak_ = 0.0;
    sumSquares_ = 0.0;
    sumCount_ = 0;
    measureCount_ = 0;
    // The previous hit's correction starts to fade out while the new hit is measured.
    rideTarget_ = 0.0;
    sinceOnset_ = 1;
    measuring_ = true;
  } else if (sinceOnset_ < std::numeric_limits<std::uint64_t>::max()) {
    ++sinceOnset_;
  }
  // 5. Measure the hit from 6 to 12 ms after its onset, then aim the ride.
  if (measuring_) {
    peak_ = std::max(peak_, detector);
    // Skipping the first 6 ms leaves the start of the attack out of the level. At 48 kHz the sum
    // covers counts 288 to 576, both included.
    if (measureCount_ >= n6ms_) {
      sumSquares_ += detector * detector;
      ++sumCount_;
    }
    if (measureCount_ >= n12ms_) {
      measuring_ = false;
      const double rms = sumCount_ > 0 ? std::sqrt(sumSquares_ / static_cast<double>(sumCount_)) : 0.0;
      const double hitDb = 20.0 * std::log10(std::max(rms, 1e-12));
      // Written as a negation so that a NaN also lands here. Such a hit neither counts nor moves
      // the reference.
      if (!(rms >= kHitFloor)) {
        rideTarget_ = 0.0;
        lastHit_ = -120.0;
      } else {
        if (hits_ < std::numeric_limits<std::int32_t>::max()) ++hits_;
        if (!s.adaptive) {
          reference_ = s.targetDb;
        } else {
          if (!referenceInitialised_) {
            // The first hit becomes the reference itself, so it normally gets no correction.
            reference_ = hitDb;
            referenceInitialised_ = true;
          } else {
            // With boost allowed the reference moves a quarter of the way to each hit. With cuts
            // only it drops fast and rises slowly, so it stays near the quieter hits and louder
            // ones are pulled down to them.
            const double k = s.maxBoostDb > 1e-6 ? 0.25 : (reference_ > hitDb ? 0.65 : 0.015);
            reference_ += (hitDb - reference_) * k;
          }
          reference_ = std::clamp(reference_, -60.0, -1.0);
        }
        // Example in adaptive mode with the default amount and limits: reference -12 and hit -16
        // move the reference to -13, and the ride aims at +3 dB. In fixed mode a target of -12 and
        // a hit of -14 give +2 dB.
        rideTarget_ = std::clamp((reference_ - hitDb) * s.amount, -s.maxCutDb, s.maxBoostDb);
        lastHit_ = hitDb;
      }
    }
    ++measureCount_;
  }
  // 6. The ride glides to its target.
  rideCurrentDb_ =
      flushed(std::clamp(rideCurrentDb_ + (rideTarget_ - rideCurrentDb_) * c5ms_, -s.maxCutDb, s.maxBoostDb));
  // 7. The ride keeps off the attack it is measuring.
  gateWeight_ += ((measuring_ || armed_ ? 0.0 : 1.0) - gateWeight_) * (measuring_ || armed_ ? c0_45ms_ : c4_5ms_);
  // The weight closes quickly (0.45 ms) while armed or measuring and opens more slowly (4.5 ms)
  // afterwards, so an attack after quiet passes without the ride.
  gateWeight_ = std::clamp(gateWeight_, 0.0, 1.0);
  // Stored last, because the onset tests above compare with the preceding sample.
  previousFast_ = fast_;
  previousLevel_ = level;
}

// Shared by all four process methods: a null right pointer selects mono, a null hit map leaves
// that shelf out.
void MasterBassStage::run(float* left, float* right, std::size_t frames, const float* hitMap,
                          std::size_t hitMapSize) noexcept {
  // Every value is read once per block; a write racing this read is complete by the next block
  // (each value on its own is always a valid, clamped setting).
  const MasterBassStageSettings s = settings();
  const bool stereo = right != nullptr;

  // After disabling, processing goes on until the ramp has reached 0, so the stage fades out
  // without a click.
  if (!s.enabled && enableMix_ <= 0.0) {
    // Idle: clear once after being active, then only keep non-finite samples out.
    if (active_) {
      // Going idle also forgets the learned reference and the hit count.
      clearState();
      active_ = false;
      rideRunning_ = false;
    }
    for (std::size_t n = 0; n < frames; ++n) {
      if (!std::isfinite(left[n])) left[n] = 0.0f;
      if (stereo && !std::isfinite(right[n])) right[n] = 0.0f;
    }
    publishRest();
    return;
  }
  active_ = true;

  // Per-block filters.
  const double rate = sampleRate_;
  {
    const double a = shelfA(s.weightDb);
    const BiquadCoefficients c = cookbook::lowShelfA(std::min(s.freqHz, 0.45 * rate), a, 0.82, rate);
    for (auto& w : weight_) w.c = c;
  }
  {
    const double a = s.tiltDb < -6.0 ? 0.7079457843841379 : std::pow(10.0, std::min(s.tiltDb, 6.0) / 40.0);
    const auto [cw, sw] = cookbook::omega(std::min(240.0, 0.45 * rate), rate);
    // This is sin(w)/(2Q) with Q = 0.7. At 0 dB a is 1, numerator and denominator coincide and the
    // bell is flat.
    const double alpha = sw / 1.4;
    bell_.c = BiquadCoefficients::normalised(1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw,
                                             1.0 - alpha / a);
  }
  {
    const BiquadCoefficients c = cookbook::lowPass(s.freqHz, 1.0 / std::numbers::sqrt2, rate);
    for (auto& x : split_) x.c = c;
    // The detector listens to the same band as the side limiter, but on left and right instead of
    // mid and side.
    for (auto& x : detector_) x.c = c;
  }
  const double hitCorner = corner(1.16 * s.freqHz);
  // Designs 251 shelves, hence only when the corner has changed.
  if (!hitMapValid_ || hitCorner != hitMapCorner_) buildHitMapTable(hitCorner);
  const double sideCorner = corner(1.8 * s.freqHz);

  const bool rideRuns = s.amount > 0.0 && (s.maxBoostDb > 0.0 || s.maxCutDb > 0.0);
  if (!rideRuns && rideRunning_) clearRide();
  rideRunning_ = rideRuns;

  // Turns a percentage of the total low-band energy into a side-to-mid ratio: 0.3 % becomes 0.3 /
  // 99.7, about 0.00301, and 50 % becomes 1.
  const double share =
      s.lowSideSharePct >= 49.999 ? 1.0 : s.lowSideSharePct / std::max(100.0 - s.lowSideSharePct, 1e-9);
  const double enableTarget = s.enabled ? 1.0 : 0.0;

  for (std::size_t n = 0; n < frames; ++n) {
    // Cleaned before any filter sees it, so a bad input sample does not enter the states.
    const double xL = std::clamp(finiteSample(left[n]), -kLimit, kLimit);
    const double xR = stereo ? std::clamp(finiteSample(right[n]), -kLimit, kLimit) : 0.0;
    // 1. Linear 5 ms enable ramp.
    enableMix_ =
        enableTarget > enableMix_ ? std::min(1.0, enableMix_ + enableStep_) : std::max(0.0, enableMix_ - enableStep_);
    // 2. Kick detector and the ride shelf for the current ride.
    if (rideRuns) {
      detectAndRide(xL, xR, stereo, s);
      if (rideCurrentDb_ != rideCoefficientsDb_) {  // the ride rests between hits: spare the redesign
        const BiquadCoefficients c = cookbook::lowShelfA(hitCorner, shelfA(rideCurrentDb_), 1.0, rate);
        for (auto& r : ride_) r.c = c;
        rideCoefficientsDb_ = rideCurrentDb_;
      }
    }
    // Hit-map shelf for this sample, interpolated in the table.
    bool withHitMap = false;
    BiquadCoefficients hitCoefficients;
    if (hitMap != nullptr && n < hitMapSize && std::isfinite(hitMap[n]) && hitMap[n] != 0.0f) {
      withHitMap = true;
      const double c = std::clamp(double(hitMap[n]), -1.5, 1.0);
      // Example: a correction of -0.374 gives u = 112.6, so entries 112 and 113 are mixed with
      // weight 0.6 on the second. At +1 the index is 250; the clamp on hi then reads entry 250
      // again instead of running past the table.
      const double u = c > 1.0 ? 250.0 : (c + 1.5) * 100.0;
      const auto k = static_cast<std::size_t>(std::min(std::floor(u), 250.0));
      const auto& lo = hitMapTable_[k];
      const auto& hi = hitMapTable_[std::min<std::size_t>(k, 249) + 1];
      const double f = u - static_cast<double>(k);
      hitCoefficients = {lo[0] + (hi[0] - lo[0]) * f, lo[1] + (hi[1] - lo[1]) * f, lo[2] + (hi[2] - lo[2]) * f,
                         lo[3] + (hi[3] - lo[3]) * f, lo[4] + (hi[4] - lo[4]) * f};
    } else if (hitMap != nullptr) {
      withHitMap = true;  // an identity section keeps the states draining smoothly
    }
    for (auto& h : hitShelf_) h.c = hitCoefficients;

    bool fault = false;
    double yL = 0.0, yR = 0.0;
    if (!stereo) {
      double y = weight_[0].step(bell_.step(xL, fault), fault);
      // The ride shelf is stepped even when its weight is 0, so its states follow the signal and
      // no jump occurs as the weight opens.
      if (rideRuns) y += (ride_[0].step(y, fault) - y) * gateWeight_;
      if (withHitMap) y = hitShelf_[0].step(y, fault);
      yL = y;
    } else {
      // Halving here lets mid + side and mid - side restore left and right without further
      // scaling.
      const double mid = (xL + xR) / 2.0, side = (xL - xR) / 2.0;
      // Low-band energies and the side limit: the low side may keep at most its share of the mid.
      const double lowMid = split_[0].step(mid, fault), lowSide = split_[1].step(side, fault);
      midEnergy_ += (lowMid * lowMid - midEnergy_) * c2_5s_;
      sideEnergy_ += (lowSide * lowSide - sideEnergy_) * c2_5s_;
      double target = 0.0;
      // Energies are compared, hence 10·log10. Example: mid 0.01 and ratio 0.00301 allow 3.01e-5
      // of side; a side of 5e-5 gives about -2.2 dB. The reduction stops at -3 dB.
      if (midEnergy_ >= 1e-8 && share * midEnergy_ < sideEnergy_)
        target = std::clamp(10.0 * std::log10(std::max(share * midEnergy_ / sideEnergy_, 1e-12)), -3.0, 0.0);
      // Below this mid energy the reduction is frozen, so a pause does not release it. Otherwise
      // it deepens over 1 s and recovers over 4 s.
      if (midEnergy_ >= 1e-8) {
        sideReduction_ += (target - sideReduction_) * (target < sideReduction_ ? c1s_ : c4s_);
        sideReduction_ = std::clamp(flushed(sideReduction_), -3.0, 0.0);
      }
      // The bell works on the mid alone; the weight shelf treats mid and side alike.
      double m = weight_[0].step(bell_.step(mid, fault), fault);
      double sd = weight_[1].step(side, fault);
      if (rideRuns) {
        m += (ride_[0].step(m, fault) - m) * gateWeight_;
        sd += (ride_[1].step(sd, fault) - sd) * gateWeight_;
      }
      if (withHitMap) {
        m = hitShelf_[0].step(m, fault);
        sd = hitShelf_[1].step(sd, fault);
      }
      // Redesigned every 64th stereo sample, enough for a value that moves over seconds. A
      // countdown of 0 after clearing forces a design at once.
      if (sideShelfCountdown_ == 0) {
        sideShelf_.c = cookbook::lowShelfA(sideCorner, shelfA(sideReduction_), 1.0, rate);
        sideShelfCountdown_ = 63;
      } else {
        --sideShelfCountdown_;
      }
      sd = sideShelf_.step(sd, fault);
      yL = m + sd;
      yR = m - sd;
    }
    if (fault) {
      // Any non-finite intermediate restarts every filter; this sample's processed value is 0.
      const double keepMix = enableMix_;
      // Clearing everything also drops the ride and the learned reference. The enable ramp
      // continues, so the stage does not fade in again.
      clearState();
      rideRunning_ = rideRuns;
      enableMix_ = keepMix;
      yL = yR = 0.0;
    }
    // Crossfade from dry (0) to processed (1). After a fault at full mix this sample is therefore
    // silent.
    left[n] = static_cast<float>(std::clamp(xL + (yL - xL) * enableMix_, -kLimit, kLimit));
    if (stereo) right[n] = static_cast<float>(std::clamp(xR + (yR - xR) * enableMix_, -kLimit, kLimit));
  }

  // Published once per block for the getters, which may run on another thread; relaxed order is
  // enough since each value stands alone.
  rideDbOut_.store(static_cast<float>(rideCurrentDb_), std::memory_order_relaxed);
  referenceDbOut_.store(static_cast<float>(reference_), std::memory_order_relaxed);
  lastHitDbOut_.store(static_cast<float>(lastHit_), std::memory_order_relaxed);
  hitCountOut_.store(hits_, std::memory_order_relaxed);
}

void MasterBassStage::process(std::span<float> block) noexcept {
  if (!block.empty()) run(block.data(), nullptr, block.size(), nullptr, 0);
}

void MasterBassStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  // Samples of the longer channel beyond the shorter one stay untouched.
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames > 0) run(left.data(), right.data(), frames, nullptr, 0);
}

// The map is indexed from 0 in each call, so the caller passes the part that belongs to this
// block.
void MasterBassStage::processWithHitMap(std::span<float> block, std::span<const float> hitMap) noexcept {
  if (!block.empty()) run(block.data(), nullptr, block.size(), hitMap.data(), hitMap.size());
}

void MasterBassStage::processLinkedWithHitMap(std::span<float> left, std::span<float> right,
                                              std::span<const float> hitMap) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames > 0) run(left.data(), right.data(), frames, hitMap.data(), hitMap.size());
}

}  // namespace corvane::dsp
