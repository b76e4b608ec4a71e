// Cost of the log tools' query over a 1 GB daily log: the newest entries, unfiltered and by
// plugin. The log is written once under /tmp and removed at the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/temp_dir.hpp"
#include "core/logging/query.hpp"

namespace {

namespace fs = std::filesystem;
using namespace plivor::logging;

constexpr std::uint64_t kLogBytes = 1ull << 30;

// Lines as the writer makes them; one in a hundred names the plugin "clock".
void write_log(const fs::path& data_dir) {
  fs::create_directories(data_dir / "logs");
  std::ofstream out(data_dir / "logs" / "plivor.log.2026-03-01", std::ios::binary);
  std::string chunk;
  std::uint64_t written = 0;
  for (std::uint64_t i = 0; written < kLogBytes; ++i) {
    const std::string plugin = i % 100 == 0 ? "clock" : "weather-" + std::to_string(i % 7);
    chunk += R"({"timestamp":"2026-03-01T08:00:00.)" + std::to_string(100000 + i % 900000) +
             R"(Z","level":")" + (i % 10 == 0 ? "WARN" : "INFO") +
             R"(","fields":{"message":"tile updated","plugin":")" + plugin + R"(","tile":"main","n":)" +
             std::to_string(i) + R"(},"target":"plivor_core::plugins::runner"})" "\n";
    if (chunk.size() >= (1u << 20)) {
      out << chunk;
      written += chunk.size();
      chunk.clear();
    }
  }
}

fs::path data_dir;

void run(benchmark::State& state, const LogQuery& query) {
  std::size_t entries = 0;
  for (auto _ : state) {
    auto r = query_log_lines(data_dir, query);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    entries = r->entries.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_Newest100(benchmark::State& state) { run(state, {.limit = 100}); }
BENCHMARK(BM_Newest100)->Unit(benchmark::kMillisecond);

void BM_Newest1000Warn(benchmark::State& state) { run(state, {.limit = 1000, .min_level = LogLevel::warn}); }
BENCHMARK(BM_Newest1000Warn)->Unit(benchmark::kMillisecond);

void BM_Newest100OfOnePlugin(benchmark::State& state) { run(state, {.limit = 100, .plugin = "clock"}); }
BENCHMARK(BM_Newest100OfOnePlugin)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  plivor::files::TempDir dir("plivor-log-query-bench");
  data_dir = dir.path();
  write_log(data_dir);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
