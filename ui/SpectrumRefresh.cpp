/*
 * Turns the newest samples of a feed into waveform columns and smoothed decibel levels. A refresh
 * copies into a scratch buffer, rejects an overtaken copy, cleans the samples, then compares
 * hashes to decide how much work and repainting is needed. The smoothing carries levels from one
 * refresh to the next, so results depend on how often it runs; it restarts when the rate or the
 * sample count changes.
 */
#include "ui/SpectrumRefresh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/Fnv1a.h"

namespace corvane::ui {

SpectrumRefresh::SpectrumRefresh() {
  smoothedDb_.fill(kFloorDb);
  for (std::size_t k = 0; k < twiddles.size(); ++k)
    twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / kFrameSize);
}

SpectrumRefresh::Copy SpectrumRefresh::copyNewest(const SpectrumSource& source, float* destination) noexcept {
  const int capacity = source.sampleCapacity();
  if (capacity <= 0) return {};
  const std::uint64_t position = source.writePosition();
  // Limiting n to the position keeps the start index from going below 0 while the feed has written
  // little.
  const int n = static_cast<int>(std::min<std::uint64_t>(
      {position, static_cast<std::uint64_t>(capacity), static_cast<std::uint64_t>(kFrameSize)}));
  if (!source.copySamples(position - static_cast<std::uint64_t>(n), n, destination)) return {};
  const std::uint64_t later = source.writePosition();
  const auto room = static_cast<std::uint64_t>(capacity - n);
  const auto unpublished = static_cast<std::uint64_t>(std::max(source.maxUnpublishedSamples(), 0));
  // With a capacity of 16384 and 8192 samples copied, the room is 8192; a writer that moved 8000
  // on with 512 unpublished makes 8512, an overrun. The backward test comes first because the
  // unsigned subtraction would wrap.
  if (later < position || later - position + unpublished > room) return {Copy::Status::overrun, n};
  return {Copy::Status::copied, n};
}

int SpectrumRefresh::computeColumns(const float* samples, int n, float* columnMin, float* columnMax) noexcept {
  const int count = std::min(n, kColumns);
  for (int c = 0; c < count; ++c) {
    // count never exceeds n, so each column holds at least one sample and samples[begin] is valid.
    // With n = 1000, column 1 covers samples 2 and 3.
    const int begin = static_cast<int>(static_cast<std::int64_t>(n) * c / count);
    const int end = static_cast<int>(static_cast<std::int64_t>(n) * (c + 1) / count);
    float low = samples[begin];
    float high = samples[begin];
    for (int i = begin + 1; i < end; ++i) {
      low = std::min(low, samples[i]);
      high = std::max(high, samples[i]);
    }
    columnMin[c] = low;
    columnMax[c] = high;
  }
  // The unused columns are cleared because hashDisplay() hashes the whole arrays, and old values
  // there would count as a change.
  std::fill(columnMin + count, columnMin + kColumns, 0.0f);
  std::fill(columnMax + count, columnMax + kColumns, 0.0f);
  return count;
}

void SpectrumRefresh::loadFrame(const float* samples, int n, float* frame) noexcept {
  std::fill(frame, frame + kFrameSize, 0.0f);
  if (n <= 0) return;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += samples[i];
  // Removing the mean keeps a constant offset from filling the lowest bins once the window spreads
  // it.
  const auto mean = static_cast<float>(sum / n);
  float* start = frame + (kFrameSize - n) / 2;
  for (int i = 0; i < n; ++i) start[i] = samples[i] - mean;
}

float SpectrumRefresh::smoothLevel(float previousDb, float newDb) noexcept {
  // From -60 to -20 dB one step reaches -34; from -20 to -60 it reaches only -26.4.
  return previousDb + (newDb - previousDb) * (newDb >= previousDb ? 0.65f : 0.16f);
}

SpectrumRefresh::Outcome SpectrumRefresh::refreshFromSource(const SpectrumSource& source, int displayMode) noexcept {
  double rate = source.sampleRate();
  if (!(std::isfinite(rate) && rate > 0.0)) rate = 0.0;
  // At another rate the same bin stands for another frequency, so the old levels must not be
  // blended in.
  if (std::abs(rate - lastSampleRate) > 1.0e-6) smoothingPrimed = false;
  lastSampleRate = rate;

  int n = 0;
  const auto copy = rate > 0.0 ? copyNewest(source, scratch.data()) : Copy{};
  // Returns before samples_ is touched, so the last good picture stays.
  if (copy.status == Copy::Status::overrun) return Outcome::discarded;
  if (copy.status == Copy::Status::copied) {
    n = copy.count;
    // Whatever the ring holds, the picture gets finite values within full scale.
    std::transform(scratch.begin(), scratch.begin() + n, samples_.begin(),
                   [](float value) { return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f; });
    std::fill(samples_.begin() + n, samples_.end(), 0.0f);
    // The count sets the level scale and how much of the window is used, so levels from another
    // count are not comparable.
    if (n != sampleCount_) smoothingPrimed = false;
  } else {
    samples_.fill(0.0f);
    smoothingPrimed = false;
  }
  sampleCount_ = n;

  Fnv1a sampleHasher;
  sampleHasher.add(samples_.data(), sizeof samples_);
  // Equal samples alone are not enough to stop: smoothed levels may still be moving towards their
  // target. Analysis goes on until one pass leaves the display hash as it was.
  if (sampleHasher.value() == sampleHash && displayUnchanged) return Outcome::samplesUnchanged;
  sampleHash = sampleHasher.value();

  columnCount_ = computeColumns(samples_.data(), n, columnMin_.data(), columnMax_.data());
  analyseSpectrum(n, rate);

  const auto shown = hashDisplay(displayMode);
  if (shown == displayHash) {
    displayUnchanged = true;
    return Outcome::displayUnchanged;
  }
  displayHash = shown;
  displayUnchanged = false;
  return Outcome::displayChanged;
}

void SpectrumRefresh::analyseSpectrum(int n, double rate) noexcept {
  if (n < 16 || rate <= 0.0) {
    smoothedDb_.fill(kFloorDb);
    smoothingPrimed = false;
    return;
  }
  loadFrame(samples_.data(), n, frame.data());
  window.multiplyWithWindowingTable(frame.data(), static_cast<std::size_t>(kFrameSize));
  constexpr std::size_t kHalf = kFrameSize / 2;
  // Even samples become real parts and odd samples imaginary parts, so 8192 real values fit in
  // 4096 complex ones.
  for (std::size_t m = 0; m < kHalf; ++m) packed[m] = {frame[2 * m], frame[2 * m + 1]};
  halfTransform.perform(packed.data(), transformed.data(), false);

  // Scaled by n/2, not by the frame: a full-scale sine reads 0 dB once the frame is full, and up to
  // 6 dB high while fewer than 8192 samples exist. Levels come from the power, so no square root.
  const double scale = std::max(n / 2.0, 1.0);
  const auto toRelativePower = static_cast<float>(1.0 / (scale * scale));
  constexpr float kFloorPower = 1.0e-18f;  // a magnitude of 1e-9
  for (std::size_t k = 0; k <= kHalf; ++k) {
    // Bin k of the real frame from bins k and kHalf - k of the half-length transform of its even
    // (real part) and odd (imaginary part) samples.
    const auto z = transformed[k % kHalf];
    const auto mirror = std::conj(transformed[(kHalf - k) % kHalf]);
    const auto even = 0.5f * (z + mirror);
    const auto odd = std::complex<float>(0.0f, -0.5f) * (z - mirror);
    // The twiddle table ends at kHalf - 1; at kHalf the factor is -1, hence the subtraction.
    const auto bin = k < kHalf ? even + twiddles[k] * odd : even - odd;
    // The lower limit keeps a silent bin from passing 0 to the logarithm; it gives -180 dB, which
    // the clamp raises to -90.
    const float power = std::max(std::norm(bin) * toRelativePower, kFloorPower);
    auto db = std::clamp(10.0f * std::log10(power), kFloorDb, 0.0f);
    auto& shown = smoothedDb_[k];
    // An unprimed pass takes the new levels as they are, so a fresh start does not creep up from
    // the floor.
    if (smoothingPrimed) db = smoothLevel(shown, db);
    shown = db;
  }
  smoothingPrimed = true;
}

// Covers the data of both modes, so a change in the one not shown also counts as a display change.
std::uint64_t SpectrumRefresh::hashDisplay(int displayMode) const noexcept {
  Fnv1a hasher;
  hasher.add(columnMin_.data(), sizeof columnMin_);
  hasher.add(columnMax_.data(), sizeof columnMax_);
  hasher.add(smoothedDb_.data(), sizeof smoothedDb_);
  hasher.addValue(displayMode);
  hasher.addValue(columnCount_);
  // The rate moves the axis and the range label even when the levels stay the same.
  hasher.addValue(lastSampleRate);
  return hasher.value();
}

}  // namespace corvane::ui
