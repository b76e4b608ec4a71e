/*
 * Reads desktop entry text into a DesktopEntryFile and turns its Exec value into program
 * arguments. The work passes through two layers that must stay in this order: parse_desktop_entry
 * decodes the key file escapes as it stores a value, and split_exec then applies the Exec quoting
 * to the decoded text. For example, "\\$x" in the file, quotes included, is stored as "\$x" and
 * splits into $x. exec_arguments adds the removal of field codes, and is_launchable_entry uses the
 * same splitter to test an entry.
 */
#include "core/shortcuts/desktop_entry.hpp"

namespace plivor::shortcuts {

namespace {

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool is_true(std::string_view value) { return value == "true" || value == "1"; }

// An empty value fills the slot as well, so after "Name=" a later Name line is ignored.
void set_once(std::optional<std::string>& slot, std::string_view value) {
  if (!slot) slot = decode_key_file_escapes(value);
}

bool removed_field_code(char c) {
  switch (c) {
    case 'f': case 'F': case 'u': case 'U': case 'i': case 'c': case 'k':
    case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string decode_key_file_escapes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[i + 1]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default: out.push_back('\\'); out.push_back(value[i + 1]); break;
    }
    // Steps over the escaped character too, so an escaped backslash followed by "s" gives a
    // backslash and an "s", not a space.
    ++i;
  }
  return out;
}

DesktopEntryFile parse_desktop_entry(std::string_view text) {
  DesktopEntryFile out;
  bool in_group = false;
  bool group_done = false;
  std::size_t start = 0;
  // A start equal to the size is still a valid, empty last line; the step to end + 1 then ends the
  // loop.
  while (start <= text.size() && !group_done) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_spaces(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Groups before the wanted one are passed over, and any group header after it ends the
      // reading, even a second [Desktop Entry].
      if (in_group) group_done = true;
      else if (line == "[Desktop Entry]") in_group = out.has_group = true;
      continue;
    }
    if (!in_group) continue;
    // Splits at the first "=", so a value may hold more of them, as in "Exec=app --size=3". The
    // whole key must match below, which is why "Name[de]" sets nothing.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_spaces(line.substr(0, eq));
    const std::string_view value = trim_spaces(line.substr(eq + 1));
    if (key == "Type") set_once(out.type, value);
    else if (key == "Name") set_once(out.name, value);
    else if (key == "Comment") set_once(out.comment, value);
    else if (key == "Exec") set_once(out.exec, value);
    else if (key == "TryExec") set_once(out.try_exec, value);
    else if (key == "Icon") set_once(out.icon, value);
    else if (key == "Path") set_once(out.path, value);
    else if (key == "Terminal") out.terminal = is_true(value);
    else if (key == "NoDisplay") out.no_display = is_true(value);
    else if (key == "Hidden") out.hidden = is_true(value);
  }
  return out;
}

std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
  std::vector<std::string> out;
  std::string current;
  // Kept apart from current because an argument can be empty: "" in quotes sets this flag and
  // yields an empty argument, while a run of spaces yields none.
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        // The closing quote does not end the argument, so a"b c"d becomes the single argument ab
        // cd.
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
        current.push_back(exec[++i]);
      } else {
        current.push_back(c);
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_argument) out.push_back(std::move(current));
      // A moved-from string has no specified content, so it must be cleared before the next
      // argument.
      current.clear();
      in_argument = false;
    } else if (c == '"') {
      quoted = in_argument = true;
    } else {
      current.push_back(c);
      in_argument = true;
    }
  }
  if (quoted) return std::nullopt;
  if (in_argument) out.push_back(std::move(current));
  return out;
}

// Field codes are removed after splitting, so codes inside quotes go as well. The value app
// --file=%f %u becomes app and --file=, since the last argument is left with nothing.
std::optional<std::vector<std::string>> exec_arguments(std::string_view exec) {
  auto split = split_exec(exec);
  if (!split) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& argument : *split) {
    std::string kept;
    bool removed = false;
    for (std::size_t i = 0; i < argument.size(); ++i) {
      if (argument[i] != '%' || i + 1 == argument.size()) {
        kept.push_back(argument[i]);
      } else if (argument[i + 1] == '%') {
        kept.push_back('%');
        ++i;
      } else if (removed_field_code(argument[i + 1])) {
        removed = true;
        ++i;
      } else {
        // An unknown code keeps its "%", and the next round adds the letter: "%x" stays "%x".
        kept.push_back(argument[i]);
      }
    }
    // Both conditions are needed: an argument that was written empty has removed unset and must
    // stay.
    if (removed && kept.empty()) continue;
    out.push_back(std::move(kept));
  }
  return out;
}

// Leaves hidden and no_display out of the answer, so a caller to whom they matter must test them
// as well.
bool is_launchable_entry(const DesktopEntryFile& entry) {
  return entry.has_group && entry.type == "Application" && entry.name && !entry.name->empty() && entry.exec &&
         split_exec(*entry.exec).has_value();
}

}  // namespace plivor::shortcuts
