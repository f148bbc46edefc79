/*
 * Runs the chain's sections on one thread each, so that several blocks are in flight at once, each
 * in a slot of its own. The calling thread fills the buffer from input, submits it, and collects
 * the blocks in the same order; every section works on the slot in place. The counters in finished
 * carry a block from one thread to the next under the mutex, so slot contents need no lock of
 * their own.
 */
#include "jobs/ExportPipeline.h"

namespace corvane::io {

namespace {

// The values give the chain order and index the counters: section k waits on finished[k] and
// raises finished[k + 1], so finished[0] counts submitted blocks and the last entry those ready to
// collect.
enum Section { front = 0, studio = 1, vocal = 2, character = 3, stereo = 4, master = 5, output = 6 };

}  // namespace

ExportPipeline::ExportPipeline(CorvaneMelodrixAudioProcessor& processor, int numChannels, int maxBlockFrames)
    : processor_(processor) {
  for (auto& slot : slots) {
    slot.storage.setSize(numChannels, maxBlockFrames);
    slot.storage.clear();
    slot.work.prepare(numChannels, maxBlockFrames);
  }
  for (int section = 0; section < kSections; ++section)
    threads[static_cast<std::size_t>(section)] = std::thread([this, section] { runSection(section); });
}

ExportPipeline::~ExportPipeline() {
  {
    const std::scoped_lock lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  for (auto& thread : threads) thread.join();
}

juce::AudioBuffer<float>& ExportPipeline::input() noexcept { return slotOf(submitted).storage; }

// Does not wait for a free slot: the caller must have collected the block that last used this one.
void ExportPipeline::submit(int numFrames) {
  Slot& slot = slotOf(submitted);
  slot.numFrames = numFrames;
  // A view of the block's first frames: the chain sees exactly the frames that were read.
  slot.view.setDataToReferTo(slot.storage.getArrayOfWritePointers(), slot.storage.getNumChannels(), numFrames);
  slot.context = {};
  slot.context.block = &slot.view;
  slot.context.work = &slot.work;
  slot.refused = false;
  ++submitted;
  {
    const std::scoped_lock lock(mutex);
    finished[0] = submitted;
  }
  changed.notify_all();
}

// Blocks until the oldest uncollected block is through, so at least one must be in flight or the
// wait never ends. A refusal stays in takeRefused until the next useTake.
const juce::AudioBuffer<float>& ExportPipeline::collect(int& numFrames) {
  const std::int64_t block = collected;
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this, block] { return finished[kSections] > block; });
  }
  ++collected;
  const Slot& slot = slotOf(block);
  numFrames = slot.numFrames;
  if (slot.refused) takeRefused = true;
  return slot.storage;
}

void ExportPipeline::useTake(VocalTake* vocalTake, bool replay) {
  const std::scoped_lock lock(mutex);
  take = vocalTake;
  takeReplays = replay;
  takeRefused = false;
}

std::int64_t ExportPipeline::blocksFinished() {
  const std::scoped_lock lock(mutex);
  return finished[kSections];
}

void ExportPipeline::runSection(int section) {
  auto& p = processor_;
  const auto k = static_cast<std::size_t>(section);
  for (std::int64_t block = 0;; ++block) {
    {
      std::unique_lock lock(mutex);
      // For example, stereo may start block 5 once character has finished it and master has raised
      // settled to 5, which it does in block 4.
      const auto ready = [&] {
        // The stereo section reads the widener's targets, which the master section of the block
        // before may still replace.
        return finished[k] > block && (section != stereo || settled >= block);
      };
      changed.wait(lock, [&] { return stopping || ready(); });
      // Checked before any ready block, so destruction abandons blocks still in flight.
      if (stopping) return;
    }
    Slot& slot = slotOf(block);
    auto& context = slot.context;
    // Set only while no block is in flight, so the block's hand-over orders it before this read.
    const bool replaying = take != nullptr && takeReplays;
    switch (section) {
      case front:
        // Taken before the chain overwrites the input, since character needs it later as the key
        // to keep the results.
        if (take != nullptr) slot.inputFingerprint = VocalTake::fingerprint(slot.view, slot.numFrames);
        if (!replaying)
          p.runFrontSection(context);
        else if (!take->restore(slot.inputFingerprint, context))
          slot.refused = true;
        break;
      case studio:
        if (!replaying) p.runStudioSection(context);
        break;
      case vocal:
        if (!replaying) p.runVocalSection(context);
        break;
      case character:
        if (!replaying) p.runCharacterSection(context);
        if (take != nullptr && !replaying) take->keep(slot.inputFingerprint, context);
        break;
      case stereo:
        p.runStereoSection(context);
        break;
      case master:
        // Without a possible measurement the targets cannot change, so stereo may start the next
        // block while master still works on this one.
        if (!p.mayRunReferenceMeasurement(context)) {
          {
            const std::scoped_lock lock(mutex);
            settled = block + 1;
          }
          changed.notify_all();
        }
        p.runMasterSection(context);
        break;
      default:
        p.runOutputSection(context);
        break;
    }
    {
      const std::scoped_lock lock(mutex);
      finished[k + 1] = block + 1;
      if (section == master) settled = block + 1;
    }
    changed.notify_all();
  }
}

}  // namespace corvane::io
