#include "jobs/VocalTake.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using corvane::io::VocalTake;
using Context = CorvaneMelodrixAudioProcessor::BlockContext;
using Work = CorvaneMelodrixAudioProcessor::BlockWork;

constexpr int kFrames = 64;

void fill(juce::AudioBuffer<float>& buffer, float offset) {
  for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    for (int i = 0; i < buffer.getNumSamples(); ++i)
      buffer.setSample(ch, i, offset + 0.001f * static_cast<float>(i) - 0.5f * static_cast<float>(ch));
}

bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int frames) {
  for (int ch = 0; ch < a.getNumChannels(); ++ch)
    if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), static_cast<std::size_t>(frames) * sizeof(float)) != 0)
      return false;
  return true;
}

/** One block as the vocal sections leave it: processed audio, the input copy, a dry reference that
    is either the copy or something else, and a few of the values later sections read. */
struct Recorded {
  juce::AudioBuffer<float> audio{2, kFrames};
  Work work;
  Context context;
  Recorded(float offset, bool dryIsCopy, bool silentCopy) {
    work.prepare(2, kFrames);
    fill(audio, offset);
    if (silentCopy) {
      work.preConditioning.clear();
    } else {
      fill(work.preConditioning, offset + 0.25f);
    }
    if (dryIsCopy)
      work.dryReference.makeCopyOf(work.preConditioning);
    else
      fill(work.dryReference, offset - 0.75f);
    work.preConditioningCount = silentCopy ? 0 : kFrames;
    context.block = &audio;
    context.work = &work;
    context.working = &audio;
    context.numSamples = kFrames;
    context.numChannels = 2;
    context.chainRuns = context.hasAudio = true;
    context.studioGainReductionDb = offset;
    context.pitch.frequencyHz = 100.0 + offset;
  }
};

TEST(VocalTakeTest, ReplaysEachBlockOnlyForTheInputItWasKeptFor) {
  const Recorded blocks[] = {{0.1f, true, false}, {0.2f, false, false}, {0.3f, true, true}};
  const std::uint64_t inputs[] = {11, 22, 33};
  VocalTake take(std::size_t{1} << 20);
  for (std::size_t b = 0; b < 3; ++b) take.keep(inputs[b], blocks[b].context);
  EXPECT_FALSE(take.usable());  // not before the recording ends
  take.finish();
  ASSERT_TRUE(take.usable());
  EXPECT_EQ(take.blockCount(), 3u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    take.rewind();
    for (std::size_t b = 0; b < 3; ++b) {
      juce::AudioBuffer<float> block(2, kFrames);
      fill(block, 9.0f);
      Work work;
      work.prepare(2, kFrames);
      fill(work.preConditioning, 9.0f);
      fill(work.dryReference, 9.0f);
      Context context;
      context.block = &block;
      context.work = &work;
      // Another input is refused and leaves everything as it was.
      EXPECT_FALSE(take.restore(inputs[b] + 1, context));
      EXPECT_EQ(block.getSample(0, 0), 9.0f);
      EXPECT_EQ(context.studioGainReductionDb, 0.0f);
      ASSERT_TRUE(take.restore(inputs[b], context));
      const Recorded& kept = blocks[b];
      EXPECT_TRUE(sameSamples(block, kept.audio, kFrames));
      EXPECT_TRUE(sameSamples(work.preConditioning, kept.work.preConditioning, kFrames));
      EXPECT_TRUE(sameSamples(work.dryReference, kept.work.dryReference, kFrames));
      EXPECT_EQ(work.preConditioning.hasBeenCleared(), kept.work.preConditioning.hasBeenCleared());
      EXPECT_EQ(work.preConditioningCount, kept.work.preConditioningCount);
      EXPECT_EQ(context.block, &block);
      EXPECT_EQ(context.work, &work);
      EXPECT_EQ(context.working, &block);
      EXPECT_EQ(context.studioGainReductionDb, kept.context.studioGainReductionDb);
      EXPECT_EQ(context.pitch.frequencyHz, kept.context.pitch.frequencyHz);
      EXPECT_TRUE(context.chainRuns);
    }
    juce::AudioBuffer<float> extra(2, kFrames);
    Work work;
    work.prepare(2, kFrames);
    Context context;
    context.block = &extra;
    context.work = &work;
    EXPECT_FALSE(take.restore(inputs[0], context)) << "no block past the last";
  }
  EXPECT_EQ(take.restoredCount(), 6u);
}

TEST(VocalTakeTest, GivesUpWhatItCannotGiveBackWhole) {
  // Over budget: a block of two channels with its input copy and a separate dry reference needs
  // 1536 bytes; a budget of one such block leaves the second out, and the take frees the first.
  {
    const Recorded a(0.1f, false, false), b(0.2f, false, false);
    VocalTake take(3 * 2 * kFrames * sizeof(float) + 1);
    take.keep(1, a.context);
    EXPECT_TRUE(take.keeping());
    take.keep(2, b.context);
    EXPECT_FALSE(take.keeping());
    take.finish();
    EXPECT_FALSE(take.usable());
    EXPECT_EQ(take.blockCount(), 0u);
  }
  // A dry reference equal to the copy is kept once: the same two blocks fit the same budget.
  {
    const Recorded a(0.1f, true, false), b(0.2f, true, false);
    VocalTake take(2 * 2 * 2 * kFrames * sizeof(float));
    take.keep(1, a.context);
    take.keep(2, b.context);
    take.finish();
    EXPECT_TRUE(take.usable());
  }
  // The monitored path works on a copy of the block, which the take does not hold.
  {
    Recorded a(0.1f, true, false);
    juce::AudioBuffer<float> shadow(2, kFrames);
    a.context.working = &shadow;
    VocalTake take(std::size_t{1} << 20);
    take.keep(1, a.context);
    take.finish();
    EXPECT_FALSE(take.usable());
  }
}

TEST(VocalTakeTest, FingerprintTellsApartFramesChannelsAndBits) {
  juce::AudioBuffer<float> a(2, kFrames), b(2, kFrames);
  fill(a, 0.1f);
  b.makeCopyOf(a);
  EXPECT_EQ(VocalTake::fingerprint(a, kFrames), VocalTake::fingerprint(b, kFrames));
  EXPECT_NE(VocalTake::fingerprint(a, kFrames), VocalTake::fingerprint(a, kFrames - 1));
  b.setSample(1, kFrames - 1, -b.getSample(1, kFrames - 1));
  EXPECT_NE(VocalTake::fingerprint(a, kFrames), VocalTake::fingerprint(b, kFrames));
  // Zero and minus zero are different inputs to the chain's bits.
  juce::AudioBuffer<float> zero(1, 4), minusZero(1, 4);
  zero.clear();
  minusZero.clear();
  minusZero.setSample(0, 2, -0.0f);
  EXPECT_NE(VocalTake::fingerprint(zero, 4), VocalTake::fingerprint(minusZero, 4));
}

}  // namespace
