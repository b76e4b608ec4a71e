/*
 * Answers one command with a path the user picks in a file dialog. The bound body decodes the
 * arguments, choose_settings_file turns the purpose into a dialog request, and the dialog's
 * callback sends the result through a one-shot channel to the waiting coroutine. The purpose
 * matters at both ends: it sets mode and filter going in and may add an extension coming out. A
 * bad argument ends the command before a dialog is shown.
 */
#include "app/commands/files.hpp"

#include <array>
#include <utility>

#include "app/commands/arguments.hpp"
#include "core/json/value.hpp"
#include "core/logging/log.hpp"
#include "core/text/utf8.hpp"

namespace plivor::app::commands {

namespace {

// The accepted names. purpose_named spells them out again in its error text, so a new purpose has
// to be added in both places.
constexpr std::array<std::pair<FileDialogPurpose, std::string_view>, 5> purpose_names{
    {{FileDialogPurpose::theme_import, "themeImport"},
     {FileDialogPurpose::theme_save, "themeSave"},
     {FileDialogPurpose::plugin_zip, "pluginZip"},
     {FileDialogPurpose::shortcut_file, "shortcutFile"},
     {FileDialogPurpose::shortcut_folder, "shortcutFolder"}}};

std::expected<FileDialogPurpose, std::string> purpose_named(std::string_view name) {
  for (const auto& [purpose, text] : purpose_names)
    if (text == name) return purpose;
  return std::unexpected("unknown variant `" + std::string(name) +
                         "`, expected one of `themeImport`, `themeSave`, `pluginZip`, `shortcutFile`, `shortcutFolder`");
}

}  // namespace

void reply_file_dialog(FileDialogChannel::Sender sender, FileDialogResult result) {
  if (!sender.send(std::move(result))) logging::debug(files_target, "file dialog caller closed");
}

// Two JSON shapes mean the same choice: "themeSave" and {"themeSave": null} both give theme_save.
// An empty object fails with length 0, {"themeSave": 1} fails on its value, and an unknown key is
// reported before its value is looked at.
std::expected<FileDialogPurpose, std::string> decode_file_dialog_purpose(const nlohmann::json& value) {
  if (value.is_string()) return purpose_named(value.get_ref<const std::string&>());
  if (!value.is_object()) return std::unexpected("invalid type: " + plivor::json::describe_unexpected(value) + ", expected string or map");
  if (value.size() != 1)
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected map with a single key");
  const auto member = value.begin();
  auto purpose = purpose_named(member.key());
  if (!purpose) return purpose;
  if (!member.value().is_null())
    return std::unexpected("invalid type: " + plivor::json::describe_unexpected(member.value()) + ", expected unit");
  return purpose;
}

host::FileDialogRequest settings_file_request(FileDialogPurpose purpose, const std::optional<std::string>& suggested,
                                              std::optional<std::string> owner) {
  host::FileDialogRequest request;
  // theme_import, plugin_zip and shortcut_file fall through to the open mode.
  request.mode = purpose == FileDialogPurpose::theme_save        ? host::FileDialogMode::save
                 : purpose == FileDialogPurpose::shortcut_folder ? host::FileDialogMode::folder
                                                                 : host::FileDialogMode::open;
  // A shortcut may be any file or folder: no filter.
  if (purpose != FileDialogPurpose::shortcut_file && purpose != FileDialogPurpose::shortcut_folder) {
    const bool zip = purpose == FileDialogPurpose::plugin_zip;
    request.filter_name = zip ? "Plugin ZIP" : "plivor Theme";
    request.extension = zip ? "zip" : "json";
  }
  request.proposed_name = suggested.value_or("");
  request.owner = std::move(owner);
  return request;
}

std::string settings_file_answer(FileDialogPurpose purpose, std::filesystem::path chosen) {
  // "dark" becomes "dark.json", while "dark.txt" and "my.theme" already have an extension and stay
  // as chosen. += appends to the name itself; /= would add a new path component.
  if (purpose == FileDialogPurpose::theme_save && !chosen.filename().has_extension()) chosen += ".json";
  // Bytes that are not UTF-8 come back as replacement characters.
  return plivor::text::repair_utf8(chosen.string());
}

boost::asio::awaitable<CommandResult> choose_settings_file(FileDialogPurpose purpose, std::optional<std::string> suggested,
                                                           std::optional<std::string> owner, ShowFileDialog show) {
  auto [sender, receiver] = FileDialogChannel::create();
  // The callback may be copied by the facility; the one sender travels in a shared box.
  auto slot = std::make_shared<std::optional<FileDialogChannel::Sender>>(std::move(sender));
  show(settings_file_request(purpose, suggested, std::move(owner)), [slot](FileDialogResult result) {
    // Copies of the callback share this slot, so the first call sends and empties it, and a later
    // call finds nothing to send.
    if (*slot) reply_file_dialog(std::move(**slot), std::move(result));
    slot->reset();
  });
  // Drops the coroutine's own reference, leaving the slot to the callback. If the callback is
  // destroyed without a call, the sender goes with it and the wait can end as closed; a reference
  // kept here would hold the sender alive while the coroutine waits.
  slot.reset();
  auto waiting = receiver.recv();
  auto chosen = co_await std::move(waiting);
  if (!chosen) co_return std::unexpected(std::string("channel closed"));
  // The outer layer is the channel, the inner one the user's choice: an empty optional is a cancel
  // and answers JSON null, not an error.
  if (!*chosen) co_return nlohmann::ordered_json();
  co_return nlohmann::ordered_json(settings_file_answer(purpose, std::move(**chosen)));
}

void bind_file_commands(Dispatcher& dispatcher, ShowFileDialog show) {
  dispatcher.bind_async("choose_settings_file", [show = std::move(show)](CallContext call) -> boost::asio::awaitable<CommandResult> {
    const Args args{call.command, call.args, call.bytes_payload};
    auto member = arg_member(args, {"purpose", ArgType::any, false});
    if (!member) co_return std::unexpected(member.error());
    auto purpose = decode_file_dialog_purpose(**member);
    if (!purpose) co_return std::unexpected(invalid_args("purpose", call.command, purpose.error()));
    auto suggested = decode_optional_arg<std::string>(args, "suggested");
    if (!suggested) co_return std::unexpected(suggested.error());
    // show is passed by value, so the dialog coroutine holds its own copy and the bound one stays
    // usable for the next call.
    auto choosing = choose_settings_file(*purpose, std::move(*suggested), call.window, show);
    co_return co_await std::move(choosing);
  });
}

}  // namespace plivor::app::commands
