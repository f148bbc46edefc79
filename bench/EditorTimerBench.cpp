// One tick of the editor's 33 ms timer with nothing changing: the standalone editor at its default
// 1024 x 623 over an idle processor, after the first 100 ticks (the silence count has turned the
// status line red and everything has settled). The goal is well under 1 ms on one core.
#include <benchmark/benchmark.h>

#include "bench/GuiBenchSupport.h"
#include "tests/support/EditorHarness.h"

namespace {

void BM_EditorIdleTick(benchmark::State& state) {
  corvane::bench::initialiseGui();
  corvane::test::EditorHarness harness(corvane::test::Host::standalone);
  harness.setSize(1024, 623);
  harness.tick(100);
  for (auto _ : state) harness.tick();
  state.counters["undo_steps"] = static_cast<double>(harness.processor().editHistory.undoCount());
}
BENCHMARK(BM_EditorIdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
