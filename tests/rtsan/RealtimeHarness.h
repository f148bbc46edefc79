#pragma once

// Runs an audio-thread client the way the processor does, inside a RealtimeScope: blocks of varying
// length over a realistic signal (noise, a sine, an over-full-scale burst with a NaN and an
// infinity, silence), a reset, more blocks, and for the few stages that the audio thread prepares
// again, a prepare followed by more blocks. Everything that may allocate happens before the scope.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tests/rtsan/RealtimeScope.h"
#include "tests/support/TestSignals.h"

namespace corvane::test {

/** Longest block the driver hands out; clients size their scratch space for it. */
constexpr std::size_t kMaxBlock = 1024;

/** Where a block sits in the stream. */
struct BlockContext {
  int index = 0;              // blocks since the start of the run
  long long position = 0;     // timeline position of the block's first sample
  long long totalLength = 0;  // frames in one pass of the signal
  double sampleRate = 48000.0;
};

/** One audio-thread user of a stage or an analyser. */
class RealtimeClient {
 public:
  virtual ~RealtimeClient() = default;
  /** Sizes everything; runs off the audio thread, except for `preparesOnAudioThread` clients. */
  virtual void prepare(double sampleRate, std::size_t channels) = 0;
  /** Settings for the block, then its processing; `right` is empty for one channel. */
  virtual void block(std::span<float> left, std::span<float> right, const BlockContext& context) = 0;
  virtual void reset() = 0;
  [[nodiscard]] virtual bool preparesOnAudioThread() const { return false; }
};

/** Which channel layouts a client is used with. */
enum class Layouts { Mono, Stereo, Both };

/** One row of a table of audio-thread clients. */
struct RealtimeCase {
  const char* name;
  std::unique_ptr<RealtimeClient> (*make)();
  Layouts layouts = Layouts::Both;
  double sampleRate = 48000.0;
  double seconds = 1.5;  // one pass of the signal
};

/** A table row bound to one channel count: the test parameter. */
struct RealtimeRun {
  const RealtimeCase* row = nullptr;
  std::size_t channels = 1;
};

inline void PrintTo(const RealtimeRun& run, std::ostream* os) {
  *os << run.row->name << (run.channels == 2 ? " stereo" : " mono");
}

inline std::string runName(const RealtimeRun& run) {
  return std::string(run.row->name) + (run.channels == 2 ? "_Stereo" : "_Mono");
}

/** Every row with every layout it supports. */
template <std::size_t N>
std::vector<RealtimeRun> expandLayouts(const std::array<RealtimeCase, N>& table) {
  std::vector<RealtimeRun> runs;
  for (const RealtimeCase& row : table) {
    if (row.layouts != Layouts::Stereo) runs.push_back({&row, 1});
    if (row.layouts != Layouts::Mono) runs.push_back({&row, 2});
  }
  return runs;
}

/** A quarter of white noise, a quarter of a 220 Hz sine near full scale holding a NaN, an eighth of
    a burst above full scale holding an infinity, the rest silence; each channel its own noise. */
inline std::vector<float> realisticSignal(double sampleRate, std::size_t frames, std::uint32_t seed) {
  std::vector<float> x = whiteNoise(frames, 0.3, seed);
  const std::size_t quarter = frames / 4;
  const std::vector<float> tone = sine(220.0, sampleRate, frames, 0.9);
  const std::vector<float> burst = sine(1000.0, sampleRate, frames, 1.8);
  for (std::size_t n = quarter; n < 2 * quarter; ++n) x[n] = tone[n];
  for (std::size_t n = 2 * quarter; n < 2 * quarter + quarter / 2; ++n) x[n] = burst[n];
  std::fill(x.begin() + static_cast<std::ptrdiff_t>(2 * quarter + quarter / 2), x.end(), 0.0f);
  x[quarter + quarter / 2] = std::numeric_limits<float>::quiet_NaN();
  x[2 * quarter + quarter / 4] = std::numeric_limits<float>::infinity();
  return x;
}

/** Prepares the client, then runs passes of blocks, a reset and (where the audio thread does so) a
    prepare, all inside one RealtimeScope. A violation aborts the program with the sanitizer's report. */
inline void runOnAudioThread(RealtimeClient& client, const RealtimeCase& row, std::size_t channels) {
  // Lengths that cross every internal hop at a different phase, one sample and the longest included.
  constexpr std::array<std::size_t, 7> kBlockLengths{512, 1, 480, kMaxBlock, 37, 256, 999};
  const auto frames = static_cast<std::size_t>(row.sampleRate * row.seconds);
  const std::vector<float> sourceLeft = realisticSignal(row.sampleRate, frames, 11u);
  const std::vector<float> sourceRight = realisticSignal(row.sampleRate, frames, 23u);
  std::vector<float> left(frames), right(channels == 2 ? frames : 0);
  client.prepare(row.sampleRate, channels);

  RealtimeScope scope;
  BlockContext context;
  context.totalLength = static_cast<long long>(frames);
  context.sampleRate = row.sampleRate;
  for (int pass = 0; pass < 3; ++pass) {
    std::copy(sourceLeft.begin(), sourceLeft.end(), left.begin());
    std::copy(sourceRight.begin(), sourceRight.begin() + static_cast<std::ptrdiff_t>(right.size()), right.begin());
    std::size_t start = 0;
    for (std::size_t b = 0; start < frames; ++b) {
      const std::size_t n = std::min(kBlockLengths[b % kBlockLengths.size()], frames - start);
      const std::span<float> r = right.empty() ? std::span<float>() : std::span<float>(right.data() + start, n);
      context.position = static_cast<long long>(start);
      client.block({left.data() + start, n}, r, context);
      ++context.index;
      start += n;
    }
    if (pass == 0) client.reset();
    if (pass == 1 && client.preparesOnAudioThread()) client.prepare(row.sampleRate, channels);
  }
}

/** A client around one stage object, its set-up and its per-block calls given as plain functions. */
template <class Stage>
class StageClient final : public RealtimeClient {
 public:
  using PrepareFn = void (*)(Stage&, double sampleRate, std::size_t channels);
  using BlockFn = void (*)(Stage&, std::span<float> left, std::span<float> right, const BlockContext&);

  StageClient(PrepareFn prepareFn, BlockFn blockFn, bool preparesOnAudioThread)
      : prepare_(prepareFn), block_(blockFn), audioPrepare_(preparesOnAudioThread) {}

  void prepare(double sampleRate, std::size_t channels) override { prepare_(*stage_, sampleRate, channels); }
  void block(std::span<float> left, std::span<float> right, const BlockContext& context) override {
    block_(*stage_, left, right, context);
  }
  void reset() override {
    if constexpr (requires(Stage & s) { s.reset(); }) stage_->reset();
  }
  [[nodiscard]] bool preparesOnAudioThread() const override { return audioPrepare_; }

 private:
  // Some stages hold large fixed tables; the heap keeps them off the test's stack.
  std::unique_ptr<Stage> stage_ = std::make_unique<Stage>();
  PrepareFn prepare_;
  BlockFn block_;
  bool audioPrepare_;
};

template <class Stage>
std::unique_ptr<RealtimeClient> stageClient(typename StageClient<Stage>::PrepareFn prepareFn,
                                            typename StageClient<Stage>::BlockFn blockFn,
                                            bool preparesOnAudioThread = false) {
  return std::make_unique<StageClient<Stage>>(prepareFn, blockFn, preparesOnAudioThread);
}

/** The usual set-up: the rate alone. */
template <class Stage>
void prepareAtRate(Stage& stage, double sampleRate, std::size_t /*channels*/) {
  stage.prepare(sampleRate);
}

/** The usual processing: `process` for one channel, `processLinked` for two. */
template <class Stage>
void processEither(Stage& stage, std::span<float> left, std::span<float> right) noexcept {
  if (right.empty())
    stage.process(left);
  else
    stage.processLinked(left, right);
}

}  // namespace corvane::test
