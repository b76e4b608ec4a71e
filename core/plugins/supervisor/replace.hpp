// Swapping a plugin's code folder for a staged one (a store install, update or rollback;
// PluginSupervisor::replace_folder): stop the running instance, move the previous version to the
// backup folder, move the staged folder into place, and start the new version (or let the folder
// watcher start it), or leave it stopped for a caller that starts it once its own records are
// written.
//
// Threads: any task; the whole swap holds the plugin's lifecycle guard, and the renames block
// the calling task.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace plivor::plugins {

inline constexpr std::string_view replace_target = "plivor_core::plugins::replace";
inline constexpr int move_away_attempts = 10;
inline constexpr auto move_away_pause = std::chrono::milliseconds(200);

struct ReplaceError {
  enum class Kind { InvalidId, ShuttingDown, StagedMissing, Io };
  Kind kind = Kind::Io;
  std::string id;
  std::string action;  // Io: "clear the backup folder", "create", "move away", "move into place"
  std::filesystem::path path;
  std::string source;  // Io: the error's text

  std::string message() const;
};

// What the swap does once the staged folder is in place. `leave_stopped` starts nothing, not
// even the previous version after a failed step: a store transaction starts the plugin itself
// once its journal is gone.
enum class AfterSwap { start, leave_stopped };

struct ReplaceOutcome {
  std::filesystem::path folder;
  bool backed_up = false;
  bool was_running = false;
};

// A rename as the swap does it; tests put failures in its place. The error is empty on success.
using FolderRename = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace plivor::plugins
