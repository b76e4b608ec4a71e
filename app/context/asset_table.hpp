// The compiled-in form of a front-end build: written by plivor_embed_gen, read by AssetSet.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace plivor::app::context {

struct EmbeddedFile {
  std::string_view path;                 // URL path, begins with "/"
  std::span<const unsigned char> stored;  // Brotli stream
  std::size_t decoded_size;
};

struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;  // CSP sources of the page's inline scripts
};

struct AssetTable {
  std::span<const EmbeddedFile> files;        // sorted by path (byte order)
  std::span<const std::string_view> script_hashes;
  std::span<const PageHashes> pages;          // sorted by page
  bool built;                                 // false when the build folder was missing
  std::string_view source;                    // the folder the table was made from
};

// The table of the shell's build, generated at build time.
const AssetTable& shell_assets();

}  // namespace plivor::app::context
