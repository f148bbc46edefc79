/*
 * Finds onsets by comparing a fast and a slow level follower, measures each against a running beat
 * phase, and turns the deviation into a target delay that the ring's read position slides towards.
 * process reads the settings once per block and sets the beat period, then run does the work per
 * sample. prepare must come first, as process returns at once while the rings have no length. Once
 * set, the beat phase runs on through inactive blocks until prepare or reset clears it.
 */
#include "dsp/vocal/TimingHumanizer.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr double kMaxDelaySeconds = 0.03;
constexpr double kSlewWithSignal = 0.005;  // samples per sample: inaudible pitch drift
// At 48 kHz a change of 480 samples (10 ms) takes 2 s with signal and 0.5 s in silence.
constexpr double kSlewInSilence = 0.02;
constexpr double kOnsetRatio = 1.6;
constexpr double kOnsetFloor = 1e-4;
constexpr double kPresenceFloor = 1e-4;
constexpr double kBeatWindow = 0.18;  // onsets further than this share of a beat from it are not corrected
constexpr double kPhasePull = 0.12;   // how far each onset pulls the grid towards itself
constexpr double kCorrection = 0.6;   // share of an early onset's deviation that is delayed
constexpr double kPeriodTolerance = 0.02;

inline double inputSample(float x) noexcept { return std::clamp(finiteSample(x), -8.0, 8.0); }

inline double nonNegative(double v, double hi) noexcept { return std::isfinite(v) && v > 0.0 ? std::min(v, hi) : 0.0; }

}  // namespace

void TimingHumanizer::prepare(double sampleRate, int maxBlock) {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  ringLength_ = static_cast<std::size_t>(std::ceil(kMaxDelaySeconds * sampleRate_)) +
                static_cast<std::size_t>(std::max(maxBlock, 16)) + 8;
  ringLeft_.assign(ringLength_, 0.0f);
  ringRight_.assign(ringLength_, 0.0f);
  fastOneMinus_ = 1.0 - smoothingCoefficient(0.004, sampleRate_);
  slowOneMinus_ = 1.0 - smoothingCoefficient(0.080, sampleRate_);
  refractory_ = 0.09 * sampleRate_;
  clearState();
}

void TimingHumanizer::reset() noexcept {
  std::fill(ringLeft_.begin(), ringLeft_.end(), 0.0f);
  std::fill(ringRight_.begin(), ringRight_.end(), 0.0f);
  clearState();
}

void TimingHumanizer::clearState() noexcept {
  writeIndex_ = 0;
  fast_ = slow_ = 0.0;
  // Starts past the refractory time, so the first onset after a reset can count.
  sinceOnset_ = 1e9;
  period_ = phase_ = 0.0;
  locked_ = false;
  target_ = delay_ = 0.0;
  delayMs_.exchange(0.0f);
}

void TimingHumanizer::setSettings(const TimingHumanizerSettings& s) noexcept {
  amount_.exchange(static_cast<float>(std::isfinite(s.amount) ? std::clamp(s.amount, 0.0, 1.0) : 0.0));
  tempoBpm_.exchange(static_cast<float>(nonNegative(s.tempoBpm, 300.0)));
  confidence_.exchange(static_cast<float>(nonNegative(s.confidence, 1.0)));
}

TimingHumanizerSettings TimingHumanizer::settings() const noexcept {
  return {amount_.load(), tempoBpm_.load(), confidence_.load()};
}

void TimingHumanizer::process(std::span<float> left, std::span<float> right) noexcept {
  if (ringLength_ == 0 || left.empty()) return;
  const double amount = amount_.load();
  const double tempo = tempoBpm_.load();
  const double confidence = confidence_.load();
  const bool active = amount > 0.01 && tempo >= 40.0 && tempo <= 260.0 && confidence >= 0.3;
  if (active) {
    const double period = 60.0 * sampleRate_ / tempo;
    // The first active block puts a beat at its own start; onsets pull the phase into place from
    // there.
    if (!locked_) {
      locked_ = true;
      period_ = period;
      phase_ = 0.0;
    } else if (std::abs(period - period_) > kPeriodTolerance * period_) {
      // From 120 BPM, 24000 samples at 48 kHz, a reading of 121 is 0.8 % off and ignored, while
      // 125 is 4 % off and taken.
      period_ = period;  // the phase runs on
    }
  }
  if (right.size() == left.size())
    run<true>(left.data(), right.data(), left.size(), active, amount, confidence);
  else
    run<false>(left.data(), nullptr, left.size(), active, amount, confidence);
  delayMs_.exchange(static_cast<float>(delay_ * 1000.0 / sampleRate_));
}

template <bool Stereo>
void TimingHumanizer::run(float* left, float* right, std::size_t frames, bool active, double amount,
                          double confidence) noexcept {
  const std::size_t n = ringLength_;
  const double maxDelay = kMaxDelaySeconds * sampleRate_;
  const double weight = kCorrection * amount * std::clamp(confidence, 0.0, 1.0);
  for (std::size_t i = 0; i < frames; ++i) {
    const double xl = inputSample(left[i]);
    const double xr = Stereo ? inputSample(right[i]) : 0.0;
    // Advancing before the write leaves writeIndex_ on the newest sample, so delays count back
    // from the present one.
    writeIndex_ = writeIndex_ + 1 == n ? 0 : writeIndex_ + 1;
    ringLeft_[writeIndex_] = static_cast<float>(xl);
    if constexpr (Stereo) ringRight_[writeIndex_] = static_cast<float>(xr);
    const double level = Stereo ? 0.5 * (std::abs(xl) + std::abs(xr)) : std::abs(xl);
    fast_ += fastOneMinus_ * (level - fast_);
    slow_ += slowOneMinus_ * (level - slow_);

    if (sinceOnset_ < 1e9) sinceOnset_ += 1.0;
    if (locked_) {
      phase_ += 1.0;
      if (phase_ >= period_) phase_ -= period_;
    }
    if (!active) {
      target_ = 0.0;
    } else if (sinceOnset_ > refractory_ && fast_ > kOnsetRatio * slow_ + kOnsetFloor) {
      sinceOnset_ = 0.0;
      // Deviation from the nearest beat: negative before it.
      const double deviation = phase_ > period_ / 2.0 ? phase_ - period_ : phase_;
      if (std::abs(deviation) <= kBeatWindow * period_) {
        // With a period of 24000, a phase of 23000 means 1000 samples early: the phase moves to
        // 23120, and at a weight of 0.6 the target becomes 600 samples.
        phase_ -= kPhasePull * deviation;
        if (phase_ < 0.0) phase_ += period_;
        if (phase_ >= period_) phase_ -= period_;
        // A late onset cannot be advanced, so it only takes away delay set earlier, down to 0.
        if (deviation < 0.0)
          target_ = std::min(maxDelay, weight * -deviation);
        else
          target_ = std::max(0.0, target_ - weight * deviation);
      }
    }

    const bool present = slow_ > kPresenceFloor;
    // In silence the goal is 0 but target_ is kept, so the delay unwinds between phrases and
    // builds up again with the next signal.
    const double goal = active && present ? std::clamp(target_, 0.0, maxDelay) : 0.0;
    const double slew = present ? kSlewWithSignal : kSlewInSilence;
    delay_ = goal > delay_ ? std::min(goal, delay_ + slew) : std::max(goal, delay_ - slew);

    if (delay_ > 0.001) {
      // The cap keeps b, one sample older than a, from wrapping round to the newest sample.
      const double d = std::min(static_cast<double>(n - 2), delay_);
      const auto whole = static_cast<std::size_t>(d);
      const double frac = d - static_cast<double>(whole);
      // Adding n first keeps the unsigned subtraction from wrapping. A delay of 2.25 reads a two
      // samples back at weight 0.75 and b three back at 0.25.
      const std::size_t a = (writeIndex_ + n - whole) % n;
      const std::size_t b = a == 0 ? n - 1 : a - 1;
      left[i] = static_cast<float>((1.0 - frac) * ringLeft_[a] + frac * ringLeft_[b]);
      if constexpr (Stereo) right[i] = static_cast<float>((1.0 - frac) * ringRight_[a] + frac * ringRight_[b]);
    } else {
      // Undelayed samples pass as they came, except that a non-finite one is written as 0.
      if (!std::isfinite(left[i])) left[i] = 0.0f;
      if constexpr (Stereo)
        if (!std::isfinite(right[i])) right[i] = 0.0f;
    }
  }
}

}  // namespace corvane::dsp
