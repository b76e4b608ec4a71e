// The installed-font database the inventory reads through: font files loaded folder by folder,
// every face of each (collections included), with its family names and fixed-pitch flag. Over
// FreeType and fontconfig's face query. One thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/fonts/system_font_inventory.hpp"

namespace plivor::fonts {

// Canonical paths of the folders already read in one scan, so a folder reached again through a
// link is not read twice and a link loop ends.
using VisitedFolders = std::set<std::string>;

class FontDatabase {
 public:
  FontDatabase();
  ~FontDatabase();
  FontDatabase(const FontDatabase&) = delete;
  FontDatabase& operator=(const FontDatabase&) = delete;

  // Adds the faces of every font file in the folder and its subfolders (links followed).
  // Folders, files and faces that cannot be read are skipped.
  void load_folder(const std::filesystem::path& folder, VisitedFolders& visited);

  // In load order.
  const std::vector<ScannedFace>& faces() const { return faces_; }

 private:
  void load_file(const std::filesystem::path& file);

  struct Library;
  std::unique_ptr<Library> library_;
  std::vector<ScannedFace> faces_;
};

}  // namespace plivor::fonts
