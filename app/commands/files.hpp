// The settings window's file dialogs: `choose_settings_file` asks the user for a theme to
// import, the target of a theme copy, a plugin ZIP, or a file or folder to pin through the
// desktop's native chooser, and
// `reply_file_dialog`, the dialog's completion callback, carries the result across on the
// one-shot channel the waiting command made.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/host/file_dialog.hpp"
#include "core/runtime/oneshot.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view files_target = "plivor::commands::files";

// The chosen file's path, or none after a cancel.
using FileDialogResult = std::optional<std::filesystem::path>;
using FileDialogChannel = runtime::OneShot<FileDialogResult>;

// Sends the result once. When the waiting command is gone, the result is dropped with the debug
// line "file dialog caller closed"; nothing else happens. Any thread.
void reply_file_dialog(FileDialogChannel::Sender sender, FileDialogResult result);

enum class FileDialogPurpose { theme_import, theme_save, plugin_zip, shortcut_file, shortcut_folder };

// "themeImport", "themeSave", "pluginZip", "shortcutFile" or "shortcutFolder", or an object with one of them as its one key and
// null as its value; otherwise the decoder's text ("unknown variant `x`, expected one of ...").
std::expected<FileDialogPurpose, std::string> decode_file_dialog_purpose(const nlohmann::json& value);

// The dialog of a purpose: its mode and one filter, the proposed name, the owner window.
host::FileDialogRequest settings_file_request(FileDialogPurpose purpose, const std::optional<std::string>& suggested,
                                              std::optional<std::string> owner);

// The answer for a chosen path: for a theme copy a name without extension gets ".json".
std::string settings_file_answer(FileDialogPurpose purpose, std::filesystem::path chosen);

// How a dialog is shown: host::show_file_dialog in the program, a script in tests.
using ShowFileDialog = std::function<void(host::FileDialogRequest, host::FileDialogDone)>;

// The body: the dialog, then the wait for its result without a deadline. The path as a string,
// null after a cancel, "channel closed" when the dialog ended without a result.
boost::asio::awaitable<CommandResult> choose_settings_file(FileDialogPurpose purpose, std::optional<std::string> suggested,
                                                           std::optional<std::string> owner, ShowFileDialog show);

void bind_file_commands(Dispatcher& dispatcher, ShowFileDialog show = host::show_file_dialog);

}  // namespace plivor::app::commands
