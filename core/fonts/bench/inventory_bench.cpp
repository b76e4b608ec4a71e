// The first inventory scan of this machine's font folders beside fc-scan over the same files.
// Prints both times per scan; ours should stay within 1.5x of fc-scan's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/fonts/system_font_inventory.hpp"

namespace {

namespace fs = std::filesystem;
using plivor::fonts::font_folders;

std::vector<fs::path> folders() {
  return font_folders([](const char* name) { return std::getenv(name); });
}

// The files a scan reads, for fc-scan: the same walk rules (links followed, each folder once).
std::string font_file_arguments() {
  std::string args;
  std::vector<std::string> seen;
  for (const fs::path& folder : folders()) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && plivor::fonts::is_font_file_name(it->path().filename().string())) {
        const std::string canonical = fs::canonical(it->path(), ec).string();
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
        seen.push_back(canonical);
        args += " '" + it->path().string() + "'";
      }
    }
  }
  return args;
}

void BM_ScanSystemFonts(benchmark::State& state) {
  std::size_t families = 0;
  for (auto _ : state) families = plivor::fonts::scan_system_fonts().size();
  state.counters["families"] = static_cast<double>(families);
}
BENCHMARK(BM_ScanSystemFonts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FcScanSameFiles(benchmark::State& state) {
  const std::string command = "fc-scan --format '%{family}\\n'" + font_file_arguments() + " >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("fc-scan failed");
  }
}
BENCHMARK(BM_FcScanSameFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
