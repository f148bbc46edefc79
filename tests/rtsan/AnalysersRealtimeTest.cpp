#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analysis/CorrectionPlanner.h"
#include "analysis/KeyEstimator.h"
#include "analysis/Scale.h"
#include "analysis/TempoEstimator.h"
#include "analysis/VocalAnalyzer.h"
#include "analysis/YinPitchDetector.h"
#include "dsp/BassHitMap.h"
#include "dsp/vocal/PerformanceLeveler.h"
#include "io/ExportBlockOps.h"
#include "tests/rtsan/RealtimeHarness.h"

namespace corvane::test {
namespace {

using Span = std::span<float>;

// The live analyser's own rate and frame in the processor: a decimated stream, 1024-sample frames.
constexpr double kAnalysisRate = 16000.0;

/** Frames of the newest samples, analysed sliced over the block as the live analyser does, and every
    third one whole. */
class YinClient final : public RealtimeClient {
 public:
  void prepare(double sampleRate, std::size_t /*channels*/) override {
    detector_.prepare(sampleRate, kFrame);
    frame_.assign(kFrame, 0.0f);
  }
  void block(Span left, Span /*right*/, const BlockContext& c) override {
    const std::size_t n = std::min(left.size(), kFrame);
    std::copy(frame_.begin() + static_cast<std::ptrdiff_t>(n), frame_.end(), frame_.begin());
    std::copy(left.end() - static_cast<std::ptrdiff_t>(n), left.end(), frame_.end() - static_cast<std::ptrdiff_t>(n));
    if (c.index % 3 == 0) {
      detector_.process(frame_);
      return;
    }
    detector_.beginProcess(frame_);
    if (c.index % 3 == 1) {
      while (!detector_.processSlice(64)) {
      }
      return;
    }
    while (detector_.processSlices(24, 128) == 0) {
    }
  }
  void reset() override { detector_.reset(); }

 private:
  static constexpr std::size_t kFrame = 2048;
  analysis::YinPitchDetector detector_;
  std::vector<float> frame_;
};

/** The processor's calls: correction settings, a fixed scale or the auto key, then the samples. */
class VocalAnalyzerClient final : public RealtimeClient {
 public:
  void prepare(double sampleRate, std::size_t /*channels*/) override { analyzer_->prepare(sampleRate, 1024, 128); }
  void block(Span left, Span /*right*/, const BlockContext& c) override {
    dsp::CorrectionSettings settings;
    settings.hardMode = c.index % 2;
    settings.strength = 0.25 * double(c.index % 5);
    analyzer_->setCorrectionSettings(settings);
    if (c.index % 40 == 20)
      analyzer_->setScale(dsp::Scale(c.index % 12, dsp::ScaleKind::HarmonicMinor));
    else if (c.index % 40 == 0)
      analyzer_->setAutoKey(true, dsp::ScaleKind::Major);
    if (c.index % 2 == 0) {
      analyzer_->process(left);
      return;
    }
    // As the processor feeds it: runs that end where a frame is published.
    for (std::size_t fed = 0; fed < left.size();) fed += analyzer_->processUntilFrame(left.subspan(fed));
  }
  void reset() override { analyzer_->reset(); }

 private:
  std::unique_ptr<analysis::VocalAnalyzer> analyzer_ = std::make_unique<analysis::VocalAnalyzer>();
};

/** Samples in (whole blocks or one at a time), and a bounded share of the sweep per block. */
class TempoClient final : public RealtimeClient {
 public:
  void prepare(double sampleRate, std::size_t /*channels*/) override { estimator_.prepare(sampleRate, 80, 8.0); }
  void block(Span left, Span /*right*/, const BlockContext& c) override {
    if (c.index % 2 == 0)
      estimator_.process(left);
    else
      for (const float x : left) estimator_.processSample(x);
    estimator_.advanceSweep(2000);
  }
  void reset() override { estimator_.reset(); }

 private:
  analysis::TempoEstimator estimator_;
};

/** One pitch per block into the key histogram and the correction planner. */
class KeyAndPlannerClient final : public RealtimeClient {
 public:
  void prepare(double /*sampleRate*/, std::size_t /*channels*/) override {}
  void block(Span left, Span /*right*/, const BlockContext& c) override {
    analysis::PitchEstimate pitch;
    pitch.voiced = c.index % 5 != 4;
    pitch.midiNote = pitch.voiced ? 57.0 + double(c.index % 12) + 0.3 * double(left[0]) : 0.0;
    pitch.frequencyHz = pitch.voiced ? 440.0 : 0.0;
    pitch.confidence = pitch.voiced ? 0.9 : 0.1;
    const double seconds = double(left.size()) / c.sampleRate;
    keys_.update(pitch.midiNote, pitch.confidence, seconds);
    const analysis::KeyEstimate key = keys_.estimate();
    if (key.valid)
      planner_.setScale(dsp::Scale(key.tonic, key.minor ? dsp::ScaleKind::NaturalMinor : dsp::ScaleKind::Major));
    planner_.update(pitch, seconds);
  }
  void reset() override {
    keys_.reset();
    planner_.reset();
  }

 private:
  analysis::KeyEstimator keys_;
  dsp::CorrectionPlanner planner_;
};

/** The capture feed of a full mix: the hit map's capture, and its correction for the block. */
class BassHitMapClient final : public RealtimeClient {
 public:
  void prepare(double sampleRate, std::size_t /*channels*/) override { map_->prepare(sampleRate, 30.0); }
  void block(Span left, Span right, const BlockContext& c) override {
    if (c.index == 0) map_->beginCapture();
    if (right.empty())
      map_->captureMono(left, c.position);
    else
      map_->captureStereo(left, right, c.position);
    left[0] += static_cast<float>(1e-6 * map_->correctionDbAt(c.position));
  }
  void reset() override { map_->beginCapture(); }

 private:
  std::unique_ptr<dsp::BassHitMap> map_ = std::make_unique<dsp::BassHitMap>();
};

/** The capture feed of a vocal: the leveller's observations, its progress and its gain. */
class LevelerClient final : public RealtimeClient {
 public:
  void prepare(double sampleRate, std::size_t /*channels*/) override { leveler_.prepare(sampleRate, 1800.0, 0.1); }
  void block(Span left, Span right, const BlockContext& c) override {
    if (c.index == 0) leveler_.beginCapture();
    if (right.empty())
      leveler_.capture(left, c.position);
    else
      leveler_.capture(left, right, c.position);
    float gainDb = 0.0f;
    if (leveler_.gainDbAt(c.position, gainDb)) left[0] += 1e-9f * gainDb;
    left[0] += static_cast<float>(1e-9 * leveler_.captureProgress());
  }
  void reset() override { leveler_.beginCapture(); }

 private:
  dsp::PerformanceLeveler leveler_;
};

/** The export's last two steps on each block: the end fade and the linked ceiling. */
class ExportBlockClient final : public RealtimeClient {
 public:
  void prepare(double /*sampleRate*/, std::size_t channels) override {
    buffer_.setSize(static_cast<int>(channels), static_cast<int>(kMaxBlock));
  }
  void block(Span left, Span right, const BlockContext& c) override {
    const int n = static_cast<int>(left.size());
    std::copy(left.begin(), left.end(), buffer_.getWritePointer(0));
    if (!right.empty()) std::copy(right.begin(), right.end(), buffer_.getWritePointer(1));
    io::applyClickSafeEndFade(buffer_, 0, n, c.position, c.totalLength, c.sampleRate, 20.0);
    io::applyLinkedCeiling(buffer_, 0, n, io::linearExportCeiling(c.index % 2 == 0 ? -1.0 : -0.1));
  }
  void reset() override { buffer_.clear(); }

 private:
  juce::AudioBuffer<float> buffer_;
};

template <class Client>
std::unique_ptr<RealtimeClient> make() {
  return std::make_unique<Client>();
}

const std::array kAnalysers{
    RealtimeCase{"YinPitchDetector", make<YinClient>, Layouts::Mono, kAnalysisRate, 1.5},
    // Long enough for the tempo estimator's first sweeps, which need four seconds of history.
    RealtimeCase{"VocalAnalyzer", make<VocalAnalyzerClient>, Layouts::Mono, kAnalysisRate, 6.0},
    RealtimeCase{"TempoEstimator", make<TempoClient>, Layouts::Mono, kAnalysisRate, 6.0},
    RealtimeCase{"KeyEstimatorAndCorrectionPlanner", make<KeyAndPlannerClient>, Layouts::Mono, kAnalysisRate, 1.5},
    RealtimeCase{"BassHitMap", make<BassHitMapClient>, Layouts::Both, 48000.0, 3.0},
    RealtimeCase{"PerformanceLeveler", make<LevelerClient>, Layouts::Both, 48000.0, 1.5},
    RealtimeCase{"ExportBlockOps", make<ExportBlockClient>, Layouts::Both, 48000.0, 1.5},
};

class AnalyserRealtime : public ::testing::TestWithParam<RealtimeRun> {};

// An analyser whose audio-thread path allocates, locks, blocks or touches a file aborts the program here.
TEST_P(AnalyserRealtime, FeedingAndResetStayRealtimeSafe) {
  const RealtimeRun& run = GetParam();
  const std::unique_ptr<RealtimeClient> client = run.row->make();
  runOnAudioThread(*client, *run.row, run.channels);
  SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Analysers, AnalyserRealtime, ::testing::ValuesIn(expandLayouts(kAnalysers)),
                         [](const auto& runInfo) { return runName(runInfo.param); });

}  // namespace
}  // namespace corvane::test
