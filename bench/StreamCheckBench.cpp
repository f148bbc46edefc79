// What the reader chain's checks of every FLAC frame and every Ogg page cost on ten minutes of
// 48 kHz stereo pink noise (made by sox, so nothing of this program writes it; the FLAC at 24
// bits): each check alone, and for FLAC one opening through the chain (the check and the
// framework's reader, nothing read) and the three openings an import makes (the import's own, the
// processor's playback reader, the waveform's).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/AudioFileReaderChain.h"
#include "io/ProcessRunner.h"
#include "io/TruncationCheck.h"

namespace {

/** A ten-minute file of `extension` (sox's options for it given), made once per run in a folder of
    its own and removed at exit. */
class TenMinuteFile {
 public:
  TenMinuteFile(const std::string& extension, const std::vector<std::string>& options) {
    std::string pattern = "/tmp/corvane-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    const std::string target = folder + "/ten-minutes." + extension;
    std::vector<std::string> command{"sox", "-R", "-n"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {target, "synth", "600", "pinknoise", "gain", "-6"});
    if (corvane::io::ProcessRunner::run(command, 600000).succeeded()) path = target;
  }
  ~TenMinuteFile() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  TenMinuteFile(const TenMinuteFile&) = delete;
  TenMinuteFile& operator=(const TenMinuteFile&) = delete;
  std::string path;

 private:
  std::string folder;
};

const TenMinuteFile& tenMinuteFlac() {
  static const TenMinuteFile file("flac", {"-r", "48000", "-c", "2", "-b", "24"});
  return file;
}

const TenMinuteFile& tenMinuteOgg() {
  static const TenMinuteFile file("ogg", {"-r", "48000", "-c", "2"});
  return file;
}

void BM_FlacFrameCheckTenMinutes(benchmark::State& state) {
  const std::string& path = tenMinuteFlac().path;
  if (path.empty()) return state.SkipWithError("sox could not make the test file");
  for (auto _ : state) {
    if (corvane::io::checkFlacFrames(juce::File(path)).outcome != corvane::io::StreamCheck::Outcome::whole)
      return state.SkipWithError("the clean file did not check whole");
  }
}
BENCHMARK(BM_FlacFrameCheckTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FlacOpeningsTenMinutes(benchmark::State& state) {
  const std::string& path = tenMinuteFlac().path;
  if (path.empty()) return state.SkipWithError("sox could not make the test file");
  const auto openings = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < openings; ++i)
      if (corvane::io::openAudioFileReader(juce::File(path)) == nullptr)
        return state.SkipWithError("the chain refused the clean file");
  }
}
BENCHMARK(BM_FlacOpeningsTenMinutes)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OggPageCheckTenMinutes(benchmark::State& state) {
  const std::string& path = tenMinuteOgg().path;
  if (path.empty()) return state.SkipWithError("sox could not make the test file");
  for (auto _ : state) {
    if (corvane::io::checkOggPages(juce::File(path)).outcome != corvane::io::StreamCheck::Outcome::whole)
      return state.SkipWithError("the clean file did not check whole");
  }
}
BENCHMARK(BM_OggPageCheckTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
