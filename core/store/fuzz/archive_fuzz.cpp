// Feeds arbitrary bytes as a downloaded plugin archive to the proof: it may refuse them, but it
// must never crash, write outside its staging folder or give a malformed tree id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/files/temp_dir.hpp"
#include "core/store/archive_proof.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  plivor::files::TempDir dir("plivor-archive-fuzz");
  const fs::path archive = dir.path() / "archive.zip";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const fs::path staging = dir.path() / "staging";
  auto proof = plivor::store::digest_plugin_archive(
      {.archive = archive, .repository = "plug", .commit = "c0ffee", .listed_path = "p", .staging = staging});
  if (proof && proof->tree.size() != 40) std::abort();
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path() != archive && entry.path() != staging) std::abort();
  }
  return 0;
}
