// The one error of the shortcuts area, with its fixed texts. Commands and tools hand text() on.
// Values only; any thread.
#pragma once

#include <string>
#include <string_view>

namespace plivor::shortcuts {

struct ShortcutError {
  // In the order of the texts.
  enum class Kind {
    InvalidSource,
    SeparatorNotLaunchable,
    UnknownApp,
    InvalidPath,
    ReadFailed,
    NotLaunchable,
    TerminalApp,
    EmptyExec,
    Refused,
    LaunchFailed,
    Io,
    AlreadyPinned,
    NotPinned,
  };

  Kind kind = Kind::InvalidSource;
  // The id, desktop id, path (display form), name, address, launch target or action.
  std::string subject;
  // The reason of a refusal or the I/O error's text.
  std::string cause;

  static ShortcutError invalid_source() { return {Kind::InvalidSource, {}, {}}; }
  static ShortcutError separator_not_launchable(std::string id) { return {Kind::SeparatorNotLaunchable, std::move(id), {}}; }
  static ShortcutError unknown_app(std::string desktop_id) { return {Kind::UnknownApp, std::move(desktop_id), {}}; }
  // Paths are bytes; anything that is not UTF-8 is shown as U+FFFD.
  static ShortcutError invalid_path(std::string_view path);
  static ShortcutError read_failed(std::string_view path, std::string cause);
  static ShortcutError not_launchable(std::string_view path);
  static ShortcutError terminal_app(std::string name) { return {Kind::TerminalApp, std::move(name), {}}; }
  static ShortcutError empty_exec(std::string name) { return {Kind::EmptyExec, std::move(name), {}}; }
  // Keeps the address's first 120 characters.
  static ShortcutError refused(std::string_view address, std::string reason);
  static ShortcutError launch_failed(std::string target, std::string cause) {
    return {Kind::LaunchFailed, std::move(target), std::move(cause)};
  }
  static ShortcutError io(std::string action, std::string cause) { return {Kind::Io, std::move(action), std::move(cause)}; }
  static ShortcutError already_pinned(std::string id) { return {Kind::AlreadyPinned, std::move(id), {}}; }
  static ShortcutError not_pinned(std::string id) { return {Kind::NotPinned, std::move(id), {}}; }

  std::string text() const;

  friend bool operator==(const ShortcutError&, const ShortcutError&) = default;
};

// The cause of every operation that found the shortcut worker gone.
inline constexpr std::string_view worker_lost_text = "the shortcut worker is no longer running; restart plivor";

}  // namespace plivor::shortcuts
