// The desktop's native file dialogs: an open or a save chooser with one file filter and a
// proposed name, or a folder chooser, modal to its owner window when one is named. The chooser runs on the main
// thread; `done` runs there exactly once, with the chosen file's local path, or none when the
// user cancelled or chose something without a local path (a remote location).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace plivor::app::host {

enum class FileDialogMode { open, save, folder };

struct FileDialogRequest {
  FileDialogMode mode = FileDialogMode::open;
  std::string filter_name;  // "plivor Theme"
  std::string extension;    // "json", without the dot; empty: no filter
  std::string proposed_name;          // save: the name filled in ("mine.json"); empty: none
  std::optional<std::string> owner;   // the label of the window the chooser is modal to
};

using FileDialogDone = std::function<void(std::optional<std::filesystem::path>)>;

// Any thread: the chooser opens in a later turn of the main loop (at once when called there).
void show_file_dialog(FileDialogRequest request, FileDialogDone done);

}  // namespace plivor::app::host
