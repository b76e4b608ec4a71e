/*
 * Turns a plugin folder into a PluginManifest and checks that its entry script is there. Loading
 * reads the manifest under a size cap, passes the bytes through the size and UTF-8 checks to
 * parse_manifest, then looks for an icon. A manifest failure ends the load with an error, while a
 * bad icon leaves a diagnostic on a manifest that still loads. check_entry_file is a separate
 * call, not part of loading.
 */
#include "core/plugins/manifest/plugin_folder.hpp"

#include <array>

#include "core/files/read_file.hpp"
#include "core/plugins/manifest/icon.hpp"
#include "core/plugins/manifest/strict_json.hpp"

namespace plivor::plugins {

std::expected<PluginManifest, ManifestReadError> parse_manifest_file_text(std::string_view text,
                                                                          const std::filesystem::path& manifest_path) {
  auto io = [&](std::string error) {
    return std::unexpected(ManifestReadError{ManifestReadError::Kind::io, manifest_path, std::move(error)});
  };
  // Size comes first so that oversized text is refused before the scan over its bytes; text of
  // exactly the cap passes.
  if (text.size() > files::manifest_file_cap) {
    return io(files::ReadError{manifest_path, files::ReadError::Kind::too_large, {}, {}, files::manifest_file_cap}.message());
  }
  if (!detail::is_valid_utf8(text)) return io("stream did not contain valid UTF-8");
  return parse_manifest(text, manifest_path);
}

std::expected<PluginManifest, ManifestReadError> load_plugin_folder(const std::filesystem::path& folder) {
  const auto manifest_path = folder / "plivor.json";
  auto io = [&](std::string error) {
    return std::unexpected(ManifestReadError{ManifestReadError::Kind::io, manifest_path, std::move(error)});
  };
  auto read = files::read_file(manifest_path, files::manifest_file_cap);
  if (!read) return io(read.error().message());
  auto manifest = parse_manifest_file_text(*read, manifest_path);
  if (!manifest) return manifest;

  static constexpr std::array<std::pair<const char*, IconFormat>, 5> candidates = {{
      {"icon.png", IconFormat::png},
      {"icon.jpg", IconFormat::jpeg},
      {"icon.jpeg", IconFormat::jpeg},
      {"icon.ico", IconFormat::ico},
      {"icon.webp", IconFormat::webp},
  }};
  for (const auto& [name, format] : candidates) {
    auto url = load_icon_file(folder / name, format);
    // The result has three states: an error for an unusable file, an empty optional for a missing
    // one, and a data URL. The first URL ends the search, so list order is priority: a broken
    // icon.png with a good icon.jpg gives one diagnostic and the JPEG icon.
    if (url && !*url) continue;  // a missing candidate is skipped silently
    if (url) {
      manifest->icon_data_url = std::move(**url);
      break;
    }
    manifest->diagnostics.push_back(std::string(name) + " was ignored (" + url.error().text() +
                                    "); replace it with a valid 128x128 image of at most 524288 bytes and 2048 px "
                                    "per side");
  }
  return manifest;
}

std::optional<std::string> check_entry_file(const std::filesystem::path& folder, const PluginManifest& manifest) {
  namespace fs = std::filesystem;
  if (manifest.runtime != PluginRuntime::python || !manifest.entry) return std::nullopt;
  const std::string& entry = *manifest.entry;
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  const fs::path target = ec ? fs::path() : fs::canonical(folder / entry, ec);
  bool inside = !ec && fs::is_regular_file(target, ec) && !ec;
  if (inside) {
    // Inside means below the folder on the resolved path, component by component.
    auto r = root.begin(), t = target.begin();
    // Comparing whole components keeps /p/demo-x/m.py out of /p/demo, which a plain string prefix
    // would let in.
    for (; r != root.end() && t != target.end() && *r == *t; ++r, ++t) {
    }
    inside = r == root.end() && t != target.end();
  }
  if (inside) return std::nullopt;
  return "entry file \"" + entry + "\" does not exist in the plugin folder \u2014 write it with plugin_write_file(path=\"" +
         entry + "\") first, then plivor.json LAST";
}

}  // namespace plivor::plugins
