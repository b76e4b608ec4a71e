/*
 * Finds the machine's font folders, scans them and merges the faces found into one sorted list of
 * families. Environment variables give the folder list, a temporary database reads the folders in
 * that order, and the merge folds names that differ only in case or outer blanks. Folder order
 * matters because the first spelling met is the one kept. The shared inventory runs this chain
 * once; the other scan functions run it anew on each call.
 */
#include "core/fonts/system_font_inventory.hpp"

#include <cstdlib>
#include <map>

#include "core/fonts/family_names.hpp"
#include "core/files/xdg_dirs.hpp"
#include "core/fonts/font_database.hpp"
#include "core/text/utf8.hpp"

namespace plivor::fonts {

namespace fs = std::filesystem;

bool is_font_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  for (const std::string_view lower : {"ttf", "ttc", "otf", "otc"}) {
    if (ext == lower) return true;
    std::string upper(lower);
    // Plain arithmetic is enough because the listed extensions hold only the letters a to z.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    if (ext == upper) return true;
  }
  return false;
}

std::vector<fs::path> font_folders(const std::function<const char*(const char*)>& env) {
  std::vector<fs::path> folders;
  for (const fs::path& dir : files::xdg_data_dirs(env)) folders.push_back(dir / "fonts");
  const char* home = env("HOME");
  // Without a usable HOME the user folders are all left out, even when XDG_DATA_HOME is set.
  if (home == nullptr || !text::is_valid_utf8(home)) return folders;
  const char* data_home = env("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME counts as unset and falls back to the folder under HOME.
  if (data_home != nullptr && data_home[0] == '/') {
    folders.push_back(fs::path(data_home) / "fonts");
  } else {
    folders.push_back(fs::path(home) / ".local" / "share" / "fonts");
  }
  folders.push_back(fs::path(home) / ".fonts");
  return folders;
}

SystemFontInventory collect_font_families(std::span<const ScannedFace> faces) {
  std::map<std::string, SystemFontFamily> by_key;
  for (const ScannedFace& face : faces) {
    for (const std::string& name : face.families) {
      const std::string_view trimmed = trim_white_space(name);
      if (trimmed.empty()) continue;
      auto [it, added] = by_key.try_emplace(lower_case_full(trimmed), SystemFontFamily{std::string(trimmed), face.fixed_pitch});
      // The flag can only turn on: "Fira Code" not fixed, then "FIRA CODE" fixed, gives one entry,
      // "Fira Code", marked monospaced.
      if (!added) it->second.monospaced = it->second.monospaced || face.fixed_pitch;
    }
  }
  SystemFontInventory out;
  out.reserve(by_key.size());
  // The map iterates in key order, which gives the inventory its sorting without a separate step.
  for (auto& [key, family] : by_key) out.push_back(std::move(family));
  return out;
}

SystemFontInventory scan_font_folders(std::span<const fs::path> folders) {
  FontDatabase database;
  VisitedFolders visited;
  // One visited set serves all folders, so a folder reachable from two of them is read once, under
  // the earlier.
  for (const fs::path& folder : folders) database.load_folder(folder, visited);
  return collect_font_families(database.faces());
}

SystemFontInventory scan_system_fonts() {
  const auto folders = font_folders([](const char* name) { return std::getenv(name); });
  return scan_font_folders(folders);
}

const SystemFontInventory& system_font_inventory() {
  // A function-local static is the one-time guard: concurrent first callers wait for one scan.
  static const SystemFontInventory inventory = scan_system_fonts();
  return inventory;
}

}  // namespace plivor::fonts
