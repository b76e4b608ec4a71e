/*
 * Splits the variable at its colons and keeps the absolute paths; an unset and an empty variable
 * both give the default list.
 */
#include "core/files/xdg_dirs.hpp"

#include <string_view>

namespace plivor::files {

std::vector<std::filesystem::path> xdg_data_dirs(const std::function<const char*(const char*)>& env) {
  std::vector<std::filesystem::path> out;
  const char* dirs = env("XDG_DATA_DIRS");
  const std::string_view list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  // For `/a:` the second round starts at 3, the list's size, finds an empty entry and skips it; 4
  // then ends the loop.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view entry = list.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
    start = end + 1;
  }
  return out;
}

}  // namespace plivor::files
