// Desktop entry files (freedesktop .desktop): the [Desktop Entry] group's unlocalised keys with
// their escapes decoded, and the Exec line as an argument list. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::shortcuts {

struct DesktopEntryFile {
  bool has_group = false;  // a [Desktop Entry] group was found
  std::optional<std::string> type;
  std::optional<std::string> name;
  std::optional<std::string> comment;
  std::optional<std::string> exec;
  std::optional<std::string> try_exec;
  std::optional<std::string> icon;
  std::optional<std::string> path;
  bool terminal = false;
  bool no_display = false;
  bool hidden = false;
};

// Only the first [Desktop Entry] group counts; localised keys (Name[de]) and comments are
// skipped; a repeated key keeps its first value.
DesktopEntryFile parse_desktop_entry(std::string_view text);

// The value escapes \s, \n, \t, \r and \\; any other backslash stays as written.
std::string decode_key_file_escapes(std::string_view value);

// Split at spaces and tabs outside double quotes; inside them \", \`, \$ and \\ stand for the
// character. None when a quote is left open.
std::optional<std::vector<std::string>> split_exec(std::string_view exec);

// split_exec with the field codes removed (%f %F %u %U %i %c %k and the deprecated %d %D %n %N
// %v %m) and "%%" written as "%"; an argument that held only field codes goes. Nothing is ever
// expanded, so no name or path reaches a program as an argument it did not write.
std::optional<std::vector<std::string>> exec_arguments(std::string_view exec);

// A [Desktop Entry] group with Type=Application, a Name and an Exec that splits.
bool is_launchable_entry(const DesktopEntryFile& entry);

}  // namespace plivor::shortcuts
