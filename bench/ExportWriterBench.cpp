// Export speed per format: a 5-minute stereo 48 kHz source written through the file conversion
// (MP3 at 320 kbit/s including its decode-back true-peak check). The counter "x_realtime" is the
// audio duration divided by the wall time.

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

#include "io/AudioFileConverter.h"
#include "io/Mp3Encoder.h"

namespace {

constexpr double kRate = 48000.0;  // 48 kHz so the ADM writer takes the same source
// At 48 kHz this makes 14,400,000 frames; two channels of 4-byte floats give the 115 MB of the
// source file.
constexpr int kSeconds = 300;

/** The folder of the source and outputs; removed at exit, since the source alone is 115 MB. */
const juce::File& benchFolder() {
  // The static is built on the first call, so the folder exists before a path inside it is handed
  // out, and its destructor deletes the folder with everything left in it when the program exits.
  struct Folder {
    juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("corvane_export_bench");
    Folder() { file.createDirectory(); }
    ~Folder() { file.deleteRecursively(); }
  };
  static const Folder folder;
  return folder.file;
}

/** A 5-minute stereo float WAV of a moving tone over noise, written once per run. */
const juce::File& source() {
  // The lambda runs on the first call alone; later calls return the stored path and reuse the
  // file.
  static const juce::File file = [] {
    const auto f = benchFolder().getChildFile("source.wav");
    // A JUCE file output stream appends to a file that already exists, so a source left by an
    // interrupted run has to go first.
    f.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the released stream. Both close when the lambda returns, so the WAV
    // header is final before a conversion opens the file.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(f.createOutputStream().release(), kRate, 2, 32, {}, 0));
    juce::AudioBuffer<float> block(2, 8192);
    // A fixed seed gives the same noise in each run, which keeps the timings comparable.
    juce::Random random(7);
    double phase = 0.0;
    const auto total = static_cast<juce::int64>(kRate * kSeconds);
    for (juce::int64 done = 0; done < total; done += 8192) {
      // The total is no multiple of 8192: after 1757 full blocks, 6656 frames remain for the last
      // one.
      const int n = static_cast<int>(std::min<juce::int64>(8192, total - done));
      for (int i = 0; i < n; ++i) {
        // Adding up the momentary frequency, which swings between 110 and 330 Hz, keeps the phase
        // continuous across block borders.
        phase += 2.0 * 3.141592653589793 * (220.0 + 110.0 * std::sin(static_cast<double>(done + i) / kRate)) / kRate;
        const float tone = static_cast<float>(0.6 * std::sin(phase));
        block.setSample(0, i, tone + 0.2f * (random.nextFloat() - 0.5f));
        // The right channel has a quieter tone and its own noise, so the channels differ. The left
        // peaks near 0.6 + 0.1 = 0.7, below full scale.
        block.setSample(1, i, 0.8f * tone + 0.2f * (random.nextFloat() - 0.5f));
      }
      writer->writeFromAudioSampleBuffer(block, 0, n);
    }
    return f;
  }();
  return file;
}

void exportFormat(benchmark::State& state, corvane::io::OutputFormat format) {
  // Fetched before the timed loop, so that writing the source is not counted.
  const juce::File& in = source();
  corvane::io::ConvertOptions options;
  options.format = format;
  // MP3 gets a ceiling 1 dB lower than the other formats, while its decoded peak is verified
  // against -1.0, which leaves 1 dB for overshoot from the lossy coding.
  options.ceilingDbfs = format == corvane::io::OutputFormat::mp3 ? -2.0 : -1.0;
  if (format == corvane::io::OutputFormat::mp3) options.verifyCeilingDbtp = -1.0;
  options.mp3BitrateKbps = static_cast<int>(state.range(0));
  const auto out = benchFolder().getChildFile("out." + corvane::io::AudioFileConverter::extensionFor(format));
  for (auto _ : state) {
    const auto result = corvane::io::AudioFileConverter::convert(in, out, options);
    if (!result.success) state.SkipWithError(result.error.toRawUTF8());
  }
  // The rate flag divides by the elapsed time: 10 conversions in 60 s give 300 × 10 / 60 = 50.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  out.deleteFile();
}

// Times the decoding and peak measurement alone: the MP3 is written once before the loop, and each
// iteration measures that same file.
void mp3DecodeCheckOnly(benchmark::State& state) {
  const auto out = benchFolder().getChildFile("check.mp3");
  corvane::io::ConvertOptions options;
  options.format = corvane::io::OutputFormat::mp3;
  options.ceilingDbfs = -2.0;
  const auto written = corvane::io::AudioFileConverter::convert(source(), out, options);
  if (!written.success) state.SkipWithError(written.error.toRawUTF8());
  for (auto _ : state) benchmark::DoNotOptimize(corvane::io::measureDecodedTruePeakDbtp(out));
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  out.deleteFile();
}

}  // namespace

BENCHMARK_CAPTURE(exportFormat, wav, corvane::io::OutputFormat::wav)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(exportFormat, aiff, corvane::io::OutputFormat::aiff)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(exportFormat, flac, corvane::io::OutputFormat::flac)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(exportFormat, ogg, corvane::io::OutputFormat::oggVorbis)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(exportFormat, adm, corvane::io::OutputFormat::admBwf)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Each argument is a run of its own and reaches the options as the MP3 bitrate.
BENCHMARK_CAPTURE(exportFormat, mp3_checked, corvane::io::OutputFormat::mp3)
    ->Arg(320)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(mp3DecodeCheckOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
