// Name recognition per call over the 79 names and 79 near-misses, beside a hash-map lookup of
// the same names in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "app/commands/command_table.hpp"

namespace {

using plivor::app::commands::command_table;
using plivor::app::commands::find_command;

std::vector<std::string> probes() {
  std::vector<std::string> out;
  for (const auto& row : command_table()) {
    out.emplace_back(row.name);
    std::string miss(row.name);
    miss.back() = miss.back() == 'x' ? 'y' : 'x';  // same length, last byte differs
    out.push_back(std::move(miss));
  }
  return out;
}

void BM_table_lookup(benchmark::State& state) {
  const auto names = probes();
  for (auto _ : state)
    for (const auto& n : names) benchmark::DoNotOptimize(find_command(n));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

void BM_hash_map_lookup(benchmark::State& state) {
  const auto names = probes();
  std::unordered_map<std::string_view, const void*> map;
  for (const auto& row : command_table()) map.emplace(row.name, &row);
  for (auto _ : state)
    for (const auto& n : names) benchmark::DoNotOptimize(map.find(n));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

BENCHMARK(BM_table_lookup);
BENCHMARK(BM_hash_map_lookup);

}  // namespace

BENCHMARK_MAIN();
