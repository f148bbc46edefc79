#pragma once
// The vocal sections' results (front, studio, vocal and character) for every block of one run of
// an export's chain, kept so that the export's later runs can take them instead of computing them
// again. After a reset those sections compute the same from the same input in every run: nothing
// they read depends on the passes (the measuring stages and what follows them all sit in later
// sections), and the export holds the processor's settings still. So the first run records, and
// the next pass and the render replay, each block checked against the input it was recorded for.
//
// Threading: one thread at a time records or replays (the job's thread, or the pipeline's front and
// character threads, which take the blocks in order and hand them on under the pipeline's mutex).

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "processor/PluginProcessor.h"

namespace corvane::io {

class VocalTake {
 public:
  using BlockContext = CorvaneMelodrixAudioProcessor::BlockContext;

  /** A take that may hold up to `budgetBytes` of audio; past that it gives up and frees it all. */
  explicit VocalTake(std::size_t budgetBytes) noexcept : budget_(budgetBytes) {}

  /** A fingerprint of the block's first `numFrames` frames, every channel, bit by bit. */
  [[nodiscard]] static std::uint64_t fingerprint(const juce::AudioBuffer<float>& block, int numFrames) noexcept;

  /** Keeps the block as the vocal sections have left it (`context` after the character section),
      with the fingerprint of its input. A block the take cannot give back as it was (the monitored
      path works on a copy, not on the block) or one past the budget makes the take unusable. */
  void keep(std::uint64_t inputFingerprint, const BlockContext& context);
  /** Still recording, every block so far kept. */
  [[nodiscard]] bool keeping() const noexcept { return usable_ && !finished_; }
  /** Ends the recording: the take is usable if every block was kept. */
  void finish() noexcept { finished_ = usable_; }
  /** Recorded in full and not given up: later runs may replay it. */
  [[nodiscard]] bool usable() const noexcept { return finished_ && usable_; }
  [[nodiscard]] std::size_t blockCount() const noexcept { return blocks_.size(); }
  /** Blocks given back by `restore` since the take was made. */
  [[nodiscard]] std::size_t restoredCount() const noexcept { return restored_; }

  /** Back to the first block, for the next run. */
  void rewind() noexcept { next_ = 0; }
  /** Puts the next recorded block into `context` (its block, work buffers and the values the later
      sections read), as the vocal sections would have left it. False, with nothing changed, when
      the take has no more blocks or this input is not the one recorded. */
  [[nodiscard]] bool restore(std::uint64_t inputFingerprint, BlockContext& context);

 private:
  struct Channels {
    std::vector<float> samples;  // channel after channel, `frames` each
    bool cleared = false;        // the buffer was marked silent: it is cleared again, not copied
  };
  struct Block {
    std::uint64_t inputFingerprint = 0;
    BlockContext context;  // its pointers are set again on restore, never followed
    bool working = false;  // the later sections work on the block (else on nothing)
    int frames = 0;
    int channels = 0, preChannels = 0, dryChannels = 0;
    int preConditioningCount = 0;
    Channels audio, preConditioning, dryReference;
    bool dryIsPreConditioning = false;  // the dry reference held the same samples
  };

  bool store(const juce::AudioBuffer<float>& from, int channels, int frames, Channels& into);
  static void put(const Channels& from, int channels, int frames, juce::AudioBuffer<float>& into) noexcept;
  void giveUp() noexcept;

  const std::size_t budget_;
  std::size_t bytes_ = 0;
  bool usable_ = true;
  bool finished_ = false;
  std::vector<Block> blocks_;
  std::size_t next_ = 0;
  std::size_t restored_ = 0;
};

}  // namespace corvane::io
