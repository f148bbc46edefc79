// Decode speed of a five-minute stereo AAC M4A: through the program's MPEG-4 reader (the libav
// layer, in process, no temporary file) against the external converter (ffmpeg to a temporary
// float WAV, then the framework's WAV reader). Counters report the speed as a multiple of real time.
// Also the cost of opening a ten-minute one without reading it, which the import pays three times.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/AudioFileReaderChain.h"
#include "io/ExternalAudioConverter.h"
#include "io/ProcessRunner.h"

namespace {

// Both the length of the encoded file and the audio time credited by report(), so x_realtime stays
// right when this value changes.
constexpr double kSeconds = 300.0;
constexpr double kOpenedSeconds = 600.0;

/** A test file of `seconds`, made once per run in a folder of its own and removed at exit. */
class ToneM4a {
 public:
  // The function-local static is built on the first call and then shared, so both decode
  // benchmarks read the same file, and a filtered run that needs only the other length never pays
  // for this encode.
  static const ToneM4a& fiveMinutes() {
    static ToneM4a file(kSeconds);
    return file;
  }
  static const ToneM4a& tenMinutes() {
    static ToneM4a file(kOpenedSeconds);
    return file;
  }
  // Stays empty when the folder or the encode failed; each benchmark tests for that before its
  // loop.
  std::string path;

 private:
  explicit ToneM4a(double seconds) {
    std::string pattern = "/tmp/corvane-bench-XXXXXX";
    // mkdtemp replaces the X characters inside pattern itself, so after success pattern holds the
    // real folder name. On failure folder stays empty and the destructor has nothing to remove.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    const std::string target = folder + "/tone.m4a";
    // The cast drops any fraction of a second: 300.0 becomes "300" in the sine sources below.
    const std::string length = std::to_string(static_cast<int>(seconds));
    // Two different tones, so the stereo decode does real work on both channels.
    const bool made = corvane::io::ProcessRunner::run({"ffmpeg",
                                                       "-nostdin",
                                                       "-v",
                                                       "error",
                                                       "-y",
                                                       "-f",
                                                       "lavfi",
                                                       "-i",
                                                       "sine=f=440:d=" + length + ":sample_rate=44100",
                                                       "-f",
                                                       "lavfi",
                                                       "-i",
                                                       "sine=f=660:d=" + length + ":sample_rate=44100",
                                                       "-filter_complex",
                                                       "[0:a][1:a]amerge=inputs=2",
                                                       "-c:a",
                                                       "aac",
                                                       "-b:a",
                                                       "192k",
                                                       "-f",
                                                       "mp4",
                                                       target},
                                                      600000)
                          .succeeded();
    // Set only after ffmpeg succeeded, so a partly written file is never measured; folder is
    // already recorded by then, so such a leftover is still removed.
    if (made) path = target;
  }
  ~ToneM4a() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing,
    // which would end the program from a destructor.
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

// Decodes from start to end into one reused block and stops at the first failed read. A reader of
// length zero skips the loop and counts as success.
bool readWhole(juce::AudioFormatReader& reader) {
  constexpr int kBlock = 8192;
  const auto channels = static_cast<int>(reader.numChannels);
  juce::AudioBuffer<float> buffer(channels, kBlock);
  for (juce::int64 start = 0; start < reader.lengthInSamples; start += kBlock) {
    // Shortens the last block to what is left: a length of 13,230,000 samples takes 1,614 full
    // blocks and a final one of 8,112.
    const int count = static_cast<int>(std::min<juce::int64>(kBlock, reader.lengthInSamples - start));
    if (!reader.read(buffer.getArrayOfWritePointers(), channels, start, count)) return false;
  }
  // Marks a decoded sample as used, so the compiler can't treat the result as dead.
  benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
  return true;
}

// kIsRate divides the audio seconds by the elapsed time: three iterations of 300 s make 900, and
// if they took 4.5 s the counter shows 200.
void report(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_M4aThroughLibavLayer(benchmark::State& state) {
  // Fetched before the loop, so making the file on first use stays outside the timing.
  const std::string& path = ToneM4a::fiveMinutes().path;
  if (path.empty()) return state.SkipWithError("ffmpeg could not make the test file");
  for (auto _ : state) {
    // A new reader for each iteration, so the time covers opening as well as decoding, as it does
    // for the converter below.
    auto reader = corvane::io::openAudioFileReader(juce::File(path));
    // The null test must come first, as the other two use the reader. The name test makes the run
    // fail rather than time a different reader that the chain might return.
    if (reader == nullptr || reader->getFormatName() != "Core Audio URL" || !readWhole(*reader))
      return state.SkipWithError("the MPEG-4 reader failed");
  }
  report(state);
}
BENCHMARK(BM_M4aThroughLibavLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_M4aThroughExternalConverter(benchmark::State& state) {
  const std::string& path = ToneM4a::fiveMinutes().path;
  if (path.empty()) return state.SkipWithError("ffmpeg could not make the test file");
  for (auto _ : state) {
    auto reader = corvane::io::ExternalAudioConverter::convert(juce::File(path));
    if (reader == nullptr || !readWhole(*reader)) return state.SkipWithError("the converter failed");
  }
  report(state);
}
// The conversion runs in a child process, whose work the CPU time of this thread would leave out;
// wall-clock time includes it. The decode above uses the same clock and iteration count, so the
// two compare directly.
BENCHMARK(BM_M4aThroughExternalConverter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_M4aOpenWithoutReading(benchmark::State& state) {
  const std::string& path = ToneM4a::tenMinutes().path;
  if (path.empty()) return state.SkipWithError("ffmpeg could not make the test file");
  for (auto _ : state) {
    auto reader = corvane::io::openAudioFileReader(juce::File(path));
    if (reader == nullptr || reader->getFormatName() != "Core Audio URL")
      return state.SkipWithError("the MPEG-4 reader failed");
    // Only the length is taken and no read is requested, so the time is that of opening and
    // destroying the reader.
    benchmark::DoNotOptimize(reader->lengthInSamples);
  }
}
BENCHMARK(BM_M4aOpenWithoutReading)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
