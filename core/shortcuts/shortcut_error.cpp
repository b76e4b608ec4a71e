#include "core/shortcuts/shortcut_error.hpp"

#include "core/text/quote.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace {

std::string in_quotes(std::string_view text) { return text::quote_escaped(text); }

// The first `count` characters of a text; bytes that are not UTF-8 count one each.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    const std::size_t length = text::utf8_sequence_at(text, at).length;
    at += length == 0 ? 1 : length;
  }
  return text.substr(0, at);
}

}  // namespace

ShortcutError ShortcutError::invalid_path(std::string_view path) { return {Kind::InvalidPath, text::repair_utf8(path), {}}; }

ShortcutError ShortcutError::read_failed(std::string_view path, std::string cause) {
  return {Kind::ReadFailed, text::repair_utf8(path), std::move(cause)};
}

ShortcutError ShortcutError::not_launchable(std::string_view path) { return {Kind::NotLaunchable, text::repair_utf8(path), {}}; }

ShortcutError ShortcutError::refused(std::string_view address, std::string reason) {
  return {Kind::Refused, std::string(first_characters(address, 120)), std::move(reason)};
}

std::string ShortcutError::text() const {
  switch (kind) {
    case Kind::InvalidSource:
      return "a shortcut needs separator=true with no source, or exactly one source: a desktopId, an absolute "
             "supported path, an http(s) url, OR special=computer|trash";
    case Kind::SeparatorNotLaunchable:
      return "shortcut separator " + in_quotes(subject) + " cannot be launched";
    case Kind::UnknownApp:
      return "no application with desktop id " + in_quotes(subject) +
             " found in the applications directories; use the exact source returned by app search (an absolute "
             ".desktop path is also supported on Linux)";
    case Kind::InvalidPath:
      return "shortcut path " + text::escaped(subject) +
             " must be an existing absolute file or folder; Linux .desktop files must also be valid launchable "
             "application entries";
    case Kind::ReadFailed:
      return "cannot read " + text::escaped(subject) + ": " + cause;
    case Kind::NotLaunchable:
      return text::escaped(subject) +
             " is not a launchable desktop entry (needs a [Desktop Entry] section with Type=Application, Name, and Exec)";
    case Kind::TerminalApp:
      return in_quotes(subject) + " runs in a terminal, and no terminal program is installed; install one (xterm, for example)";
    case Kind::EmptyExec:
      return in_quotes(subject) + " has an empty Exec command after removing field codes";
    case Kind::Refused:
      return "refusing to open " + in_quotes(subject) + ": " + cause;
    case Kind::LaunchFailed:
      return "failed to launch " + in_quotes(subject) + ": " + cause;
    case Kind::Io:
      return "cannot " + subject + ": " + cause;
    case Kind::AlreadyPinned:
      return "this shortcut is already pinned (id " + in_quotes(subject) + ")";
    case Kind::NotPinned:
      return "no pinned shortcut with id " + in_quotes(subject) + "; list the pins to see valid ids";
  }
  return {};
}

}  // namespace plivor::shortcuts
