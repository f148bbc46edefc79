// Opening each file of the hostile-file table through the reader chain (the import's road): time per
// open, and the growth of the process's peak memory over the run as a counter. A small file whose
// chunks claim gigabytes once took up to 106 s and 4.2 GB before it failed; a pipe blocked for ever.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "io/AudioFileReaderChain.h"
#include "tests/support/HostileFiles.h"

namespace {

/** The table written once per run into a folder of its own, removed at exit. */
class HostileFolder {
 public:
  static const HostileFolder& get() {
    static HostileFolder folder;
    return folder;
  }
  std::string path;

 private:
  HostileFolder() {
    std::string pattern = "/tmp/corvane-bench-hostile-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    for (const auto& file : corvane::test::hostileFiles()) corvane::test::makeHostileFile(file, path);
  }
  ~HostileFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_OpenHostileFile(benchmark::State& state) {
  const auto& file = corvane::test::hostileFiles()[static_cast<std::size_t>(state.range(0))];
  const juce::File path(HostileFolder::get().path + "/" + file.name);
  state.SetLabel(file.name);
  const double before = peakMegabytes();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::io::openAudioFileReader(path));
  state.counters["peak_growth_MB"] = peakMegabytes() - before;
}

BENCHMARK(BM_OpenHostileFile)
    ->DenseRange(0, static_cast<int>(corvane::test::hostileFiles().size()) - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
