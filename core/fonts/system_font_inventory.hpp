// The font families installed on this machine: one entry per family name (letter case ignored)
// with whether any face of it is fixed-pitch. Built once per process, on the first font search
// that includes installed fonts, and read-only from then on.
//
// Threads: system_font_inventory() may be called from any thread; the first call blocks on the
// file system for the whole scan, so call it from the blocking pool only.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::fonts {

struct SystemFontFamily {
  std::string family;  // trimmed, as the first face read spells it
  bool monospaced = false;

  bool operator==(const SystemFontFamily&) const = default;
};

// Ascending by the lower-cased name (UTF-8 bytes), no two names equal after lower-casing.
using SystemFontInventory = std::vector<SystemFontFamily>;

// What the font database reports of one face.
struct ScannedFace {
  std::vector<std::string> families;  // every family name, in every language
  bool fixed_pitch = false;
};

// The shared inventory; the first call scans.
const SystemFontInventory& system_font_inventory();

// A new scan of the font folders of this machine. Never fails: what cannot be read is left out.
SystemFontInventory scan_system_fonts();

// A scan of these folders, in order, with their subfolders.
SystemFontInventory scan_font_folders(std::span<const std::filesystem::path> folders);

// The font folders of a Linux desktop: `fonts` in each absolute entry of XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), then, when HOME is set and valid UTF-8, `fonts` in
// XDG_DATA_HOME (default $HOME/.local/share) and $HOME/.fonts. `env` looks a variable up.
std::vector<std::filesystem::path> font_folders(const std::function<const char*(const char*)>& env);

// ttf, ttc, otf or otc after the last dot, all lower or all upper case.
bool is_font_file_name(std::string_view name);

// Merges the faces' names into the inventory: trimmed, keyed by the full lower-case mapping,
// the first spelling kept, fixed pitch of any face.
SystemFontInventory collect_font_families(std::span<const ScannedFace> faces);

}  // namespace plivor::fonts
