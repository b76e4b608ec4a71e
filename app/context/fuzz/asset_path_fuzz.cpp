// Asset URLs and Range headers from a page: the first line is the path below a small scope (or a
// whole URL when it starts with "asset:"), the second the Range header. The answer must never
// read outside the file, never amplify it, and always carry the sandbox policy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/context/asset_protocol.hpp"

namespace {

namespace fs = std::filesystem;
using namespace plivor::app::context;

struct Fixture {
  fs::path home = fs::temp_directory_path() / ("plivor-asset-fuzz-" + std::to_string(::getpid()));
  std::uint64_t size = 100;
  Fixture() {
    fs::create_directories(home / ".plivor/data/p");
    std::ofstream(home / ".plivor/data/p/f.bin", std::ios::binary) << std::string(size, 'a');
    std::ofstream(home / ".plivor/config.json") << "{}";
  }
  ~Fixture() { fs::remove_all(home); }
};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  static const AssetScope scope = AssetScope::for_home(fixture.home);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  std::string_view first = input.substr(0, newline);
  std::string_view range = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
  const std::string uri = first.starts_with("asset:") ? std::string(first)
                                                      : file_source_url(fixture.home.string()) + std::string(first);

  if (auto path = asset_path_from_uri(uri)) check(path->find('\0') == std::string::npos);

  ByteRanges parsed = parse_range(range, fixture.size);
  for (auto [f, l] : parsed.ranges) check(f <= l && l < fixture.size);

  AssetResponse r = plan_asset(scope, uri, range);
  bool sandboxed = false;
  for (const auto& [k, v] : r.headers) sandboxed |= k == "Content-Security-Policy" && v == "sandbox";
  check(sandboxed);
  std::uint64_t from_file = 0;
  for (const auto& s : r.body) {
    if (!s.from_file) continue;
    check(r.file.get() >= 0 && s.offset + s.length <= fixture.size);
    from_file += s.length;
  }
  check(from_file <= fixture.size);
  check(r.status == 200 || r.status == 206 || r.status == 403 || r.status == 404 || r.status == 416);
  return 0;
}
