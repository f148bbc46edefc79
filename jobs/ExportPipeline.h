#pragma once

// Runs an export's private processor over a stream of blocks with its seven chain sections on seven
// threads of their own, so that the front section of one block, the studio section of the block
// before it, the vocal section of the one before that and so on run at once. The blocks come out in order, each
// exactly as `processAudioBlock` alone would have made it, in the same order of blocks.
//
// Threading contract:
// - The job's thread alone calls `input`, `submit`, `collect` and `pending`. It owns a slot from
//   `input` until `submit`, and again from `collect` until the next `input` reuses it.
// - Section k's thread owns the processor's section k (see the section runners' comment in
//   PluginProcessor.h for which state each holds) and runs it on the blocks in submission order;
//   it takes block n only once section k-1 has finished it, so a slot's buffers, work buffers and
//   context belong to one section at a time and travel with the block. The hand-offs go through
//   one mutex, which orders every write of one section before the next section's reads.
// - The stereo section takes block n only once the master section is past the point in block n-1
//   where the inline reference measurement could publish new widener targets: at once where
//   `mayRunReferenceMeasurement` rules it out, else when block n-1 is finished. The pipeline
//   drains there and nowhere else.
// - Between `collect`ing every submitted block and the next `submit`, no thread touches the
//   processor: the job may then reset it and change its modes (between passes). The destructor
//   lets the sections finish the blocks they hold, drops the rest and joins every thread, so after
//   it nothing acts on the processor. Nothing else may touch the processor while the pipeline
//   exists: the export reserves it (no timer, no reference thread, no editor, no meters read).
// - While a vocal take replays, the front section's thread puts each block's vocal results back
//   from it and the studio, vocal and character sections pass the block on untouched; while one
//   records, the character section's thread keeps each block in it as it finishes.
// - Slots, buffers and threads are made by the constructor; running allocates nothing but what a
//   recording take keeps.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "jobs/VocalTake.h"
#include "processor/PluginProcessor.h"

namespace corvane::io {

class ExportPipeline {
 public:
  static constexpr int kSections = 7;
  /** Blocks in flight. When the inline reference measurement holds the master section (and with
      it the stereo section) for the length of a dozen blocks, the sections before them go on
      filling slots instead of waiting, and the two catch up on the work already done. */
  static constexpr int kSlots = kSections * 3;

  /** Slots for blocks of up to `maxBlockFrames` frames of `numChannels` channels, and one thread
      per section, waiting. */
  ExportPipeline(CorvaneMelodrixAudioProcessor& processor, int numChannels, int maxBlockFrames);
  ~ExportPipeline();
  ExportPipeline(const ExportPipeline&) = delete;
  ExportPipeline& operator=(const ExportPipeline&) = delete;

  /** The buffer of the next block to submit (every channel, `maxBlockFrames` long). Only while
      `pending() < kSlots`. */
  [[nodiscard]] juce::AudioBuffer<float>& input() noexcept;
  /** Hands the block in `input()` to the sections: its first `numFrames` frames. */
  void submit(int numFrames);
  /** Waits for the oldest block not yet collected and returns it, `numFrames` set to its frame
      count; it stays readable until the next `submit`. Only while `pending() > 0`. */
  [[nodiscard]] const juce::AudioBuffer<float>& collect(int& numFrames);
  /** Blocks submitted and not yet collected. */
  [[nodiscard]] int pending() const noexcept { return static_cast<int>(submitted - collected); }
  /** Blocks the output section has finished since construction. */
  [[nodiscard]] std::int64_t blocksFinished();

  /** From the next block on, the vocal sections' results of each block are kept in `take`, or,
      with `replay`, taken from it instead of computed; null: computed and not kept. Only while no
      block is in flight (`pending() == 0`). */
  void useTake(VocalTake* take, bool replay);
  /** A block collected since `useTake` found the take without its input: the block is not what the
      chain would have made. */
  [[nodiscard]] bool takeWasRefused() const noexcept { return takeRefused; }

 private:
  struct Slot {
    juce::AudioBuffer<float> storage;
    juce::AudioBuffer<float> view;  // the block's frames of `storage`, what the sections see
    CorvaneMelodrixAudioProcessor::BlockWork work;
    CorvaneMelodrixAudioProcessor::BlockContext context;
    int numFrames = 0;
    // Of the block's input, taken by the front section while a take records or replays.
    std::uint64_t inputFingerprint = 0;
    // Set by the front section when the take did not hold this input; read by `collect`.
    bool refused = false;
  };

  void runSection(int section);
  [[nodiscard]] Slot& slotOf(std::int64_t block) noexcept { return slots[static_cast<std::size_t>(block % kSlots)]; }

  CorvaneMelodrixAudioProcessor& processor_;
  std::array<Slot, kSlots> slots;
  // The job's own counts (its thread alone).
  std::int64_t submitted = 0;
  std::int64_t collected = 0;

  std::mutex mutex;
  std::condition_variable changed;
  // Under `mutex`: blocks each stage has finished, [0] being the job's submissions.
  std::array<std::int64_t, kSections + 1> finished{};
  // Under `mutex`: blocks whose master section can no longer publish reference targets.
  std::int64_t settled = 0;
  bool stopping = false;
  // Set by the job's thread under `mutex` while no block is in flight; read by the sections.
  VocalTake* take = nullptr;
  bool takeReplays = false;
  // The job's own.
  bool takeRefused = false;
  std::array<std::thread, kSections> threads;
};

}  // namespace corvane::io
