// The on-disk cache of one downloaded Google Fonts family: `manifest.json` and the face files
// font-000.woff2 ... in the family's folder, and the test that proves a folder intact before it
// is reused. Blocking file work; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/http_util/error_chain.hpp"
#include "core/fonts/google_fonts_catalog.hpp"

namespace plivor::app::fonts {

using http_util::ErrorChain;

inline constexpr std::uint64_t min_face_file_bytes = 48;
inline constexpr std::uint64_t max_face_file_bytes = 33'554'432;
inline constexpr std::uint64_t max_manifest_bytes = 2'097'152;
inline constexpr std::size_t max_face_files = 512;

struct CachedFace {
  std::string file;
  std::string style;
  std::string weight;
  std::optional<std::string> unicode_range;
};

struct CachedFile {
  std::uint64_t bytes = 0;
  std::string sha256;
};

struct CachedManifest {
  std::uint8_t version = 1;
  std::string id;
  std::string family;
  std::vector<CachedFace> faces;
  std::map<std::string, CachedFile> files;  // by file name
};

struct GoogleFontFace {
  std::string family;
  std::string path;  // absolute
  std::string style;
  std::string weight;
  std::optional<std::string> unicode_range;
};

struct GoogleFontFaces {
  std::string id;
  std::string family;
  std::vector<GoogleFontFace> faces;
};

// "font-" + three ASCII digits + ".woff2".
bool is_cached_face_file_name(std::string_view name);
// At least 48 bytes starting with "wOF2"; else "downloaded font is not a WOFF2 file".
std::expected<void, ErrorChain> check_woff2_magic(std::string_view bytes);

// Strict: unknown members refused, every member but unicodeRange required.
std::expected<CachedManifest, std::string> read_manifest(std::string_view text);
// Two-space indentation, members in order, files by name, a final line feed.
std::string manifest_text(const CachedManifest& manifest);

// The faces with their absolute paths; "cached face file is missing" when a face's file is not
// a regular file.
std::expected<GoogleFontFaces, ErrorChain> resolve_cached_faces(const CachedManifest& manifest,
                                                                const std::filesystem::path& folder);

// The folder's manifest when the folder is intact for `font`: every listed file re-read,
// measured and hashed. Never fails; anything wrong gives none.
std::optional<CachedManifest> valid_cached_manifest(const std::filesystem::path& folder,
                                                    const plivor::fonts::GoogleFont& font);

// {"id", "family", "faces": [{"family", "path", "style", "weight", "unicodeRange"?}]}.
nlohmann::ordered_json to_json(const GoogleFontFaces& faces);

}  // namespace plivor::app::fonts
