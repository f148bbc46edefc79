#pragma once
// The sample feed of the spectrum view: a ring of mono samples that another thread keeps writing.
// The view never holds a pointer into the ring; it asks for copies and checks the write position
// before and after each one, so the writer never waits for it.
#include <cstdint>

namespace corvane::ui {

class SpectrumSource {
 public:
  virtual ~SpectrumSource() = default;

  /** Copies the samples of positions firstPosition ... firstPosition + count - 1 (each at index
      position modulo the capacity) into `destination`; false when the feed has no ring to read or
      count is not within 0 ... capacity. A feed shared with a writer reads each sample so that a
      later writePosition() sees at least the position published before that sample was written
      (an acquire load of a cell stored with release). */
  virtual bool copySamples(std::uint64_t firstPosition, int count, float* destination) const = 0;

  /** Ring length in samples. */
  [[nodiscard]] virtual int sampleCapacity() const = 0;

  /** Samples written since the ring was created; the next one goes to this position. A published
      position covers every sample before it. */
  [[nodiscard]] virtual std::uint64_t writePosition() const = 0;

  /** Rate of the ring's samples in Hz. */
  [[nodiscard]] virtual double sampleRate() const = 0;

  /** How many samples the writer may put into the ring beyond the published position before it
      publishes again; a reader allows for that many overwritten cells it cannot see yet. */
  [[nodiscard]] virtual int maxUnpublishedSamples() const { return 0; }
};

}  // namespace corvane::ui
