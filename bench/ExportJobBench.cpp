// The whole export: a 5-minute stereo 48 kHz source rendered to WAV through a private processor
// with every stage on, with both whole-source passes (Spectral Match, Loudness Target) before the
// render (argument 1) and without them (argument 0). Counters: "x_realtime" is the audio duration divided by the wall
// time of one export; "x_realtime_cpu" the audio duration divided by the CPU time the whole process
// spent on it (all threads: what one core sustains, and under `taskset -c N` the one-core figure);
// "peak_rss_mb" the process's peak resident memory after it.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "jobs/ExportJob.h"
#include "processor/PluginProcessor.h"
#include "tests/support/EveryStageOn.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSeconds = 300;

const juce::File& benchFolder() {
  struct Folder {
    juce::File file =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("corvane_export_job_bench");
    Folder() { file.createDirectory(); }
    ~Folder() { file.deleteRecursively(); }
  };
  static const Folder folder;
  return folder.file;
}

/** Five minutes of a kick, a bass line and a chord over noise, 24-bit stereo, written once. */
const juce::File& source() {
  static const juce::File file = [] {
    const auto f = benchFolder().getChildFile("mix.wav");
    f.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(f.createOutputStream().release(), kRate, 2, 24, {}, 0));
    juce::AudioBuffer<float> block(2, 8192);
    juce::Random random(11);
    const auto total = static_cast<juce::int64>(kRate * kSeconds);
    constexpr double twoPi = 2.0 * 3.141592653589793;
    for (juce::int64 done = 0; done < total; done += 8192) {
      const int n = static_cast<int>(std::min<juce::int64>(8192, total - done));
      for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(done + i) / kRate;
        const double beat = std::fmod(t, 0.5);
        const double kick = 0.8 * std::exp(-beat * 18.0) * std::sin(twoPi * 50.0 * beat);
        const double chord =
            0.12 * (std::sin(twoPi * 220.0 * t) + std::sin(twoPi * 261.63 * t) + std::sin(twoPi * 329.63 * t));
        const double bass = 0.2 * std::sin(twoPi * 55.0 * t);
        block.setSample(0, i, static_cast<float>(kick + chord + bass + 0.05 * (random.nextFloat() - 0.5f)));
        block.setSample(1, i, static_cast<float>(kick + 0.9 * chord + bass + 0.05 * (random.nextFloat() - 0.5f)));
      }
      writer->writeFromAudioSampleBuffer(block, 0, n);
    }
    return f;
  }();
  return file;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void exportWithEverythingOn(benchmark::State& state) {
  const bool passes = state.range(0) != 0;
  const juce::ScopedJuceInitialiser_GUI juce;
  const juce::File& in = source();
  const juce::File out = benchFolder().getChildFile("mix_processed.wav");
  double wallSeconds = 0.0, cpuSeconds = 0.0;
  for (auto _ : state) {
    CorvaneMelodrixAudioProcessor live;
    corvane::test::switchEveryStageOn(live, passes);
    auto processor = corvane::io::ExportJob::createPrivateProcessor(live, corvane::io::OutputFormat::wav, 2, kRate);
    // Until the saved state copies, the switches go straight into the private processor too.
    corvane::test::switchEveryStageOn(*processor, passes);
    const int latency = processor->getLatencySamples();
    corvane::io::ExportJob job(std::move(processor), in, out, corvane::io::OutputFormat::wav, 320, latency,
                               corvane::io::ExportJob::ceilingsFor(corvane::io::OutputFormat::wav, live));
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    job.run({});
    cpuSeconds += processCpuSeconds() - cpuStart;
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!job.result().success) state.SkipWithError(job.result().error.toRawUTF8());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / wallSeconds;
  state.counters["x_realtime_cpu"] = kSeconds * static_cast<double>(state.iterations()) / cpuSeconds;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(exportWithEverythingOn)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
