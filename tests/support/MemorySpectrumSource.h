#pragma once
// A spectrum feed over a ring held in memory, for the tests, the benchmarks and the interface probe:
// samples are written to it directly, and a test can move the position while a copy is being taken
// to play a writer that overtakes the reader.
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "ui/SpectrumSource.h"

namespace corvane::test {

class MemorySpectrumSource : public ui::SpectrumSource {
 public:
  explicit MemorySpectrumSource(int capacity = 16384, double sampleRateHz = 48000.0)
      : ring(static_cast<std::size_t>(capacity), 0.0f), rate(sampleRateHz) {}

  bool copySamples(std::uint64_t firstPosition, int count, float* destination) const override {
    if (!hasRing || count < 0 || count > sampleCapacity()) return false;
    for (int i = 0; i < count; ++i)
      destination[i] = ring[static_cast<std::size_t>((firstPosition + static_cast<std::uint64_t>(i)) % ring.size())];
    if (duringCopy) duringCopy();
    return true;
  }
  [[nodiscard]] int sampleCapacity() const override { return static_cast<int>(ring.size()); }
  [[nodiscard]] std::uint64_t writePosition() const override { return position; }
  [[nodiscard]] double sampleRate() const override { return rate; }
  [[nodiscard]] int maxUnpublishedSamples() const override { return unpublished; }

  /** Appends samples at the write position and publishes them. */
  void write(const std::vector<float>& samples) {
    for (const float value : samples) ring[static_cast<std::size_t>(position++ % ring.size())] = value;
  }

  /** Appends `count` samples of a sine, continuing its phase from the write position; allocates nothing. */
  void writeSine(double hz, double amplitude, int count) {
    for (int i = 0; i < count; ++i, ++position)
      ring[static_cast<std::size_t>(position % ring.size())] =
          static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(position) / rate));
  }

  std::vector<float> ring;
  std::uint64_t position = 0;
  double rate;
  int unpublished = 0;
  bool hasRing = true;
  std::function<void()> duringCopy;  // runs inside copySamples, after the copy
};

}  // namespace corvane::test
