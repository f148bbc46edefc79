// What the reader chain's check of every FLAC frame costs on a ten-minute 48 kHz stereo 24-bit
// file of pink noise (made by sox, so nothing of this program writes it): the check alone, one
// opening through the chain (the check and the framework's reader, nothing read), and the three
// openings an import makes (the import's own, the processor's playback reader, the waveform's).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "io/AudioFileReaderChain.h"
#include "io/ProcessRunner.h"
#include "io/TruncationCheck.h"

namespace {

/** The test file, made once per run in a folder of its own and removed at exit. */
class TenMinuteFlac {
 public:
  static const TenMinuteFlac& get() {
    static TenMinuteFlac file;
    return file;
  }
  std::string path;

 private:
  TenMinuteFlac() {
    std::string pattern = "/tmp/corvane-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    const std::string target = folder + "/ten-minutes.flac";
    const bool made = corvane::io::ProcessRunner::run({"sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", target,
                                                       "synth", "600", "pinknoise", "gain", "-6"},
                                                      600000)
                          .succeeded();
    if (made) path = target;
  }
  ~TenMinuteFlac() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

void BM_FlacFrameCheckTenMinutes(benchmark::State& state) {
  const std::string& path = TenMinuteFlac::get().path;
  if (path.empty()) return state.SkipWithError("sox could not make the test file");
  for (auto _ : state) {
    const auto check = corvane::io::checkFlacFrames(juce::File(path));
    if (check.outcome != corvane::io::FlacFrameCheck::Outcome::whole)
      return state.SkipWithError("the clean file did not check whole");
  }
}
BENCHMARK(BM_FlacFrameCheckTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FlacOpeningsTenMinutes(benchmark::State& state) {
  const std::string& path = TenMinuteFlac::get().path;
  if (path.empty()) return state.SkipWithError("sox could not make the test file");
  const auto openings = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < openings; ++i)
      if (corvane::io::openAudioFileReader(juce::File(path)) == nullptr)
        return state.SkipWithError("the chain refused the clean file");
  }
}
BENCHMARK(BM_FlacOpeningsTenMinutes)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
