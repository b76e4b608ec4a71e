// Cost of a log call on the emitting thread: filtered out, and formatted and queued.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/logging/init.hpp"

namespace {

using namespace plivor::logging;

// The default filter stops debug events, so the loop times a call that neither formats nor queues
// a line.
void BM_FilteredOut(benchmark::State& state) {
  auto writer = LogWriter::open({std::filesystem::temp_directory_path() / "plivor-log-bench", &system_wall_clock,
                                 kQueueCapacity, {}});
  std::shared_ptr<LogWriter> shared = std::move(*writer);
  auto previous = set_override(std::make_shared<FilePipeline>(Filter::defaults(), shared));
  for (auto _ : state) debug("plivor_core::config::watcher", "skipped", {{"path", "/x"}, {"n", 1}});
  // Puts back what was there before, so the next benchmark does not start with this pipeline.
  set_override(previous);
}
BENCHMARK(BM_FilteredOut);

void BM_FormattedAndQueued(benchmark::State& state) {
  auto writer = LogWriter::open({std::filesystem::temp_directory_path() / "plivor-log-bench", &system_wall_clock,
                                 kQueueCapacity, {}});
  // A shared handle, since the pipeline needs the writer and the dropped count is read from it
  // after the loop.
  std::shared_ptr<LogWriter> shared = std::move(*writer);
  auto previous = set_override(std::make_shared<FilePipeline>(Filter::defaults(), shared));
  for (auto _ : state)
    info("plivor_core::plugins::runner", "plugin started", {{"plugin_id", "clock"}, {"pid", 4242}, {"ok", true}});
  set_override(previous);
  // If lines were dropped, part of the measured time is that of calls whose line never reached the
  // file.
  state.counters["dropped"] = static_cast<double>(shared->dropped());
}
BENCHMARK(BM_FormattedAndQueued);

}  // namespace

BENCHMARK_MAIN();
