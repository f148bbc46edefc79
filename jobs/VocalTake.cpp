/*
 * Records how the vocal sections leave a block and gives the same state back in a later run.
 * Recording calls `keep` in block order and ends with `finish`; a replay calls `rewind`, then
 * `restore` in that same order, with `next_` as the cursor into `blocks_`. `store` and `put`
 * mirror each other: audio lies channel after channel, and a buffer marked silent is kept as a
 * flag without samples. `bytes_` runs against `budget_`, and once `giveUp` has cleared `usable_`,
 * nothing sets it again.
 */
#include "jobs/VocalTake.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace corvane::io {

std::uint64_t VocalTake::fingerprint(const juce::AudioBuffer<float>& block, int numFrames) noexcept {
  // FNV-1a over the samples' bits, channel after channel.
  std::uint64_t hash = 14695981039346656037ULL;
  const int frames = std::clamp(numFrames, 0, block.getNumSamples());
  // The length goes in before the samples, so 256 and 512 frames of silence start from different
  // hashes. The channel count is not mixed in; `restore` compares it separately.
  hash = (hash ^ static_cast<std::uint64_t>(frames)) * 1099511628211ULL;
  for (int ch = 0; ch < block.getNumChannels(); ++ch) {
    const float* samples = block.getReadPointer(ch);
    for (int i = 0; i < frames; ++i) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, samples + i, sizeof(bits));
      hash = (hash ^ bits) * 1099511628211ULL;
    }
  }
  return hash;
}

bool VocalTake::store(const juce::AudioBuffer<float>& from, int channels, int frames, Channels& into) {
  into.cleared = from.hasBeenCleared();
  if (into.cleared) return true;
  // A stereo block of 512 frames costs 2 * 512 * 4 = 4096 bytes, checked before anything is
  // allocated; a silent one costs nothing.
  const std::size_t count = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
  bytes_ += count * sizeof(float);
  if (bytes_ > budget_) return false;
  into.samples.resize(count);
  for (int ch = 0; ch < channels; ++ch)
    std::copy_n(from.getReadPointer(ch), frames, into.samples.data() + static_cast<std::size_t>(ch * frames));
  return true;
}

void VocalTake::put(const Channels& from, int channels, int frames, juce::AudioBuffer<float>& into) noexcept {
  if (from.cleared) {
    into.clear();
    return;
  }
  for (int ch = 0; ch < channels; ++ch)
    into.copyFrom(ch, 0, from.samples.data() + static_cast<std::size_t>(ch * frames), frames);
}

void VocalTake::keep(std::uint64_t inputFingerprint, const BlockContext& context) {
  if (!usable_ || finished_) return;
  const bool workingElsewhere = context.working != nullptr && context.working != context.block;
  if (context.block == nullptr || context.work == nullptr || workingElsewhere) {
    giveUp();
    return;
  }
  const auto& block = *context.block;
  const auto& work = *context.work;
  const int frames = block.getNumSamples();
  try {
    Block kept;
    kept.inputFingerprint = inputFingerprint;
    kept.context = context;
    kept.working = context.working != nullptr;
    kept.frames = frames;
    kept.channels = block.getNumChannels();
    kept.preChannels = work.preConditioning.getNumChannels();
    kept.dryChannels = work.dryReference.getNumChannels();
    kept.preConditioningCount = work.preConditioningCount;
    bool stored = store(block, kept.channels, frames, kept.audio) &&
                  store(work.preConditioning, kept.preChannels, frames, kept.preConditioning);
    const auto& dry = work.dryReference;
    // One copy serves both buffers when their bits match, which spares the budget the third
    // buffer. Two silent buffers match without a comparison.
    kept.dryIsPreConditioning =
        kept.dryChannels == kept.preChannels &&
        dry.hasBeenCleared() == kept.preConditioning.cleared &&
        (kept.preConditioning.cleared || [&] {
          for (int ch = 0; ch < dry.getNumChannels(); ++ch)
            if (std::memcmp(dry.getReadPointer(ch), work.preConditioning.getReadPointer(ch),
                            static_cast<std::size_t>(frames) * sizeof(float)) != 0)
              return false;
          return true;
        }());
    if (stored && !kept.dryIsPreConditioning) stored = store(dry, dry.getNumChannels(), frames, kept.dryReference);
    if (!stored) {
      giveUp();
      return;
    }
    blocks_.push_back(std::move(kept));
  } catch (const std::bad_alloc&) {
    giveUp();
  }
}

bool VocalTake::restore(std::uint64_t inputFingerprint, BlockContext& context) {
  if (!usable() || next_ >= blocks_.size() || context.block == nullptr || context.work == nullptr) return false;
  const Block& kept = blocks_[next_];
  auto& block = *context.block;
  auto& work = *context.work;
  // The checks all come before the first write, which is how a refusal leaves `context` unchanged.
  // The block must have the recorded length exactly; the work buffers may be longer.
  if (kept.inputFingerprint != inputFingerprint || block.getNumSamples() != kept.frames ||
      block.getNumChannels() != kept.channels || work.preConditioning.getNumChannels() != kept.preChannels ||
      work.dryReference.getNumChannels() != kept.dryChannels || work.preConditioning.getNumSamples() < kept.frames ||
      work.dryReference.getNumSamples() < kept.frames)
    return false;
  ++next_;
  ++restored_;
  auto* const blockPointer = context.block;
  auto* const workPointer = context.work;
  // The assignment also brings in the pointers of the recording run, which may belong to another
  // slot, so the caller's own are saved above and put back below.
  context = kept.context;
  context.block = blockPointer;
  context.work = workPointer;
  context.working = kept.working ? blockPointer : nullptr;
  put(kept.audio, kept.channels, kept.frames, block);
  put(kept.preConditioning, kept.preChannels, kept.frames, work.preConditioning);
  put(kept.dryIsPreConditioning ? kept.preConditioning : kept.dryReference, kept.dryChannels, kept.frames,
      work.dryReference);
  work.preConditioningCount = kept.preConditioningCount;
  return true;
}

void VocalTake::giveUp() noexcept {
  usable_ = false;
  // Swapping with an empty vector releases the memory; `clear()` would keep the capacity.
  std::vector<Block>().swap(blocks_);
  bytes_ = 0;
  next_ = 0;
}

}  // namespace corvane::io
