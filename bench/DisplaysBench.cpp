#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "bench/GuiBenchSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/AnalysisFeedSource.h"
#include "ui/MeterComponent.h"
#include "ui/PitchDisplay.h"
#include "ui/SpectrumAnalyzerView.h"

// The display well's per-tick work at the editor's 1024 x 623 sizes: spectrum view 506 x 46, pitch
// display 437 x 104. One iteration is one 33 ms tick: 1600 new samples at 48 kHz, a refresh, and
// (where named) a paint into an offscreen image by the framework's software renderer, the one the
// editor uses on Linux. Times are the thread's CPU time.

namespace {

using corvane::bench::initialiseGui;
using corvane::bench::lookAndFeel;

constexpr int kTickSamples = 1600;  // 33.3 ms at 48 kHz

enum Signal { music = 0, nearSilent = 1 };

/** The processor with its analysis ring and the editor's feed over it. */
struct Feed {
  CorvaneMelodrixAudioProcessor processor;
  corvane::ui::AnalysisFeedSource source{processor};
  std::uint64_t position = 0;
  std::uint32_t seed = 17;

  /** Publishes the next tick's samples: a sung vowel with vibrato over a chord and some noise, at
      about -10 dBFS, or a room's noise floor at about -70 dBFS. */
  void writeTick(Signal signal) {
    for (int i = 0; i < kTickSamples; ++i, ++position) {
      const double t = static_cast<double>(position) / 48000.0;
      seed = seed * 1664525u + 1013904223u;
      const double white = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
      double value = 3.0e-4 * white;
      if (signal == music) {
        const double f0 = 220.0 * (1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
        double voice = 0.0;
        for (int h = 1; h <= 12; ++h) voice += std::sin(2.0 * std::numbers::pi * f0 * h * t) / h;
        const double chord =
            std::sin(2.0 * std::numbers::pi * 110.0 * t) + 0.7 * std::sin(2.0 * std::numbers::pi * 164.8 * t);
        const double swell = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
        value = 0.12 * swell * voice + 0.08 * chord + 0.02 * white;
      }
      processor.analysisRing[static_cast<std::size_t>(position % CorvaneMelodrixAudioProcessor::kAnalysisRingSize)]
          .store(static_cast<float>(value), std::memory_order_relaxed);
    }
    processor.analysisRingWritePosition.store(position, std::memory_order_release);
  }
};

const char* signalName(int signal) { return signal == music ? "music" : "near_silent"; }

/** The spectrum view over a feed that already holds six ticks of the signal, in the mode asked. */
struct ViewOverFeed {
  ViewOverFeed(Signal input, bool spectrumMode, int width, int height)
      : signal(input), spectrum(spectrumMode), image(juce::Image::ARGB, width, height, true) {
    for (int i = 0; i < 6; ++i) feed.writeTick(signal);
    view.setLookAndFeel(&lookAndFeel());
    view.setSize(width, height);
    view.modeToggle.setToggleState(spectrum, juce::sendNotificationSync);
    view.refreshFromSource();
  }
  void paint() {
    juce::Graphics g(image);
    view.paintEntireComponent(g, false);
  }
  ~ViewOverFeed() { view.setLookAndFeel(nullptr); }
  [[nodiscard]] std::string label() const {
    return std::string(signalName(signal)) + (spectrum ? " spectrum" : " waveform");
  }

  Signal signal;
  bool spectrum;
  Feed feed;
  corvane::ui::SpectrumAnalyzerView view{feed.source};
  juce::Image image;
};

/** The pitch display at the editor's size with a note, a correction, a key and a tempo. */
struct ReadingPitchDisplay {
  ReadingPitchDisplay() {
    display.setLookAndFeel(&lookAndFeel());
    display.setSize(437, 104);
    display.pitchHz = 440.0f;
    display.pitchConfidence = 0.8f;
    display.correctionCents = -3.2f;
    display.keyText = "A minor";
    display.keyConfidence = 0.5f;
    display.tempoBpm = 128.0f;
    display.tempoConfidence = 0.5f;
  }
  ~ReadingPitchDisplay() { display.setLookAndFeel(nullptr); }
  /** One tick: the phase moves on and the display is painted. */
  void paint() {
    display.phase = std::fmod(display.phase + 0.12f, 128.0f * std::numbers::pi_v<float>);
    juce::Graphics g(image);
    display.paintEntireComponent(g, false);
  }

  corvane::ui::PitchDisplay display;
  juce::Image image{juce::Image::ARGB, 437, 104, true};
};

/** The two output meters at the editor's size, their level moving on every tick. */
struct MovingMeters {
  MovingMeters() {
    for (auto* meter : {&left, &right}) {
      meter->setLookAndFeel(&lookAndFeel());
      meter->setSize(65, 199);
      meter->setMeterType(5, "K-20");
    }
  }
  ~MovingMeters() {
    for (auto* meter : {&left, &right}) meter->setLookAndFeel(nullptr);
  }
  void paint() {
    static constexpr float kLevels[] = {-3.0f, -9.5f, -18.0f, 1.5f, -30.0f, -12.0f};
    const float level = kLevels[tick++ % std::size(kLevels)];
    left.setLevelDb(level);
    right.setLevelDb(level - 2.5f);
    for (auto* meter : {&left, &right}) {
      juce::Graphics g(image);
      meter->paintEntireComponent(g, false);
    }
  }

  corvane::ui::MeterComponent left{"L"}, right{"R"};
  juce::Image image{juce::Image::ARGB, 65, 199, true};
  std::size_t tick = 0;
};

/** The analysis alone: copy, columns, transform, smoothing and hashes. */
void BM_SpectrumRefresh(benchmark::State& state) {
  initialiseGui();
  const auto signal = static_cast<Signal>(state.range(0));
  Feed feed;
  for (int i = 0; i < 6; ++i) feed.writeTick(signal);
  corvane::ui::SpectrumRefresh refresh;
  for (auto _ : state) {
    state.PauseTiming();
    feed.writeTick(signal);
    state.ResumeTiming();
    benchmark::DoNotOptimize(refresh.refreshFromSource(feed.source, 1));
  }
  state.SetLabel(signalName(state.range(0)));
}
BENCHMARK(BM_SpectrumRefresh)->Arg(music)->Arg(nearSilent)->Unit(benchmark::kMicrosecond);

/** The view's whole tick: the refresh with both path pairs rebuilt, then a paint in the mode. */
void BM_SpectrumViewTick(benchmark::State& state) {
  initialiseGui();
  ViewOverFeed fixture(static_cast<Signal>(state.range(0)), state.range(1) == 1, static_cast<int>(state.range(2)),
                       static_cast<int>(state.range(3)));
  for (auto _ : state) {
    state.PauseTiming();
    fixture.feed.writeTick(fixture.signal);
    state.ResumeTiming();
    fixture.view.refreshFromSource();
    fixture.paint();
  }
  state.SetLabel(fixture.label());
}
BENCHMARK(BM_SpectrumViewTick)
    ->ArgsProduct({{music, nearSilent}, {0, 1}, {506}, {46}})
    ->Args({music, 0, 800, 120})
    ->Args({music, 1, 800, 120})
    ->Unit(benchmark::kMicrosecond);

/** The spectrum view's paint alone, of a picture already analysed. */
void BM_SpectrumViewPaint(benchmark::State& state) {
  initialiseGui();
  ViewOverFeed fixture(static_cast<Signal>(state.range(0)), state.range(1) == 1, 506, 46);
  for (auto _ : state) fixture.paint();
  state.SetLabel(fixture.label());
}
BENCHMARK(BM_SpectrumViewPaint)->ArgsProduct({{music, nearSilent}, {0, 1}})->Unit(benchmark::kMicrosecond);

/** The pitch display's paint, done on every tick. */
void BM_PitchDisplayPaint(benchmark::State& state) {
  initialiseGui();
  ReadingPitchDisplay fixture;
  for (auto _ : state) fixture.paint();
}
BENCHMARK(BM_PitchDisplayPaint)->Unit(benchmark::kMicrosecond);

/** The editor's per-tick display set: the pitch display's paint, two moving meters and the spectrum
    view's refresh and paint. */
void BM_DisplayWellTick(benchmark::State& state) {
  initialiseGui();
  ViewOverFeed spectrum(static_cast<Signal>(state.range(0)), state.range(1) == 1, 506, 46);
  ReadingPitchDisplay pitch;
  MovingMeters meters;
  for (auto _ : state) {
    state.PauseTiming();
    spectrum.feed.writeTick(spectrum.signal);
    state.ResumeTiming();
    spectrum.view.refreshFromSource();
    spectrum.paint();
    pitch.paint();
    meters.paint();
  }
  state.SetLabel(spectrum.label());
}
BENCHMARK(BM_DisplayWellTick)->ArgsProduct({{music, nearSilent}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
