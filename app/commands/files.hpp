// The hand-off of a native file dialog's result to the command that waits for it:
// `reply_file_dialog` is the dialog's completion callback, and it carries the result across on
// the one-shot channel the waiting command made.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/runtime/oneshot.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view files_target = "plivor::commands::files";

// The chosen file's path, or none after a cancel.
using FileDialogResult = std::optional<std::filesystem::path>;
using FileDialogChannel = runtime::OneShot<FileDialogResult>;

// Sends the result once. When the waiting command is gone, the result is dropped with the debug
// line "file dialog caller closed"; nothing else happens. Any thread.
void reply_file_dialog(FileDialogChannel::Sender sender, FileDialogResult result);

}  // namespace plivor::app::commands
