#include "app/commands/theme_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "core/files/atomic_write.hpp"
#include "core/text/unicode.hpp"
#include "core/theme_store/strict_theme_document.hpp"
#include "core/theme_store/theme_file_store.hpp"

namespace plivor::app::commands {

namespace fs = std::filesystem;

namespace {

bool is_absolute_text(std::string_view text) { return text.starts_with('/'); }

std::expected<fs::path, std::string> home_folder(const fs::path& data_dir) {
  // A trailing separator leaves an empty file name; the folder is the one before it.
  const fs::path folder = data_dir.has_filename() ? data_dir : data_dir.parent_path();
  const fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return std::unexpected(std::string("cannot resolve the home directory"));
  return parent;
}

bool has_json_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = ext[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "json"[i]) return false;
  }
  return true;
}

// Component by component, so "/a/bc" is not inside "/a/b".
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (const auto& part : folder) {
    if (part.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

// Links and ".." resolved as far as the path exists; the rest as written.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

// The place of a file, its folder's links and ".." resolved, may take a theme copy: outside the
// data folder, or inside its themes folder when that is a folder of its own (a link there, into
// the data folder itself say, is no way in).
std::expected<void, std::string> check_place(const fs::path& data_dir, const fs::path& where) {
  const fs::path data = resolved(data_dir);
  if (!inside(where, data)) return {};
  struct stat themes {};
  if (::lstat((data / "themes").c_str(), &themes) == 0 && S_ISDIR(themes.st_mode) && inside(where, data / "themes")) return {};
  return std::unexpected("A theme copy cannot go into plivor's data folder " + data.string() +
                         " (only into its themes folder); choose another location");
}

// Where a folder held open is now, whatever became of the path that led to it.
std::optional<fs::path> held_folder_place(int fd) {
  std::error_code ec;
  fs::path place = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec || !place.is_absolute()) return std::nullopt;
  return place;
}

}  // namespace

std::expected<void, std::string> check_outside_data_folder(const fs::path& data_dir, const fs::path& target) {
  // The file itself is replaced by a rename, never written through a link, so its folder decides.
  return check_place(data_dir, resolved(target.parent_path()) / target.filename());
}

std::expected<fs::path, std::string> expand_user_path(const fs::path& data_dir, std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(std::string("path is empty"));
  fs::path out;
  if (trimmed == "~" || trimmed.starts_with("~/")) {
    auto home = home_folder(data_dir);
    if (!home) return std::unexpected(home.error());
    out = trimmed == "~" ? *home : *home / std::string(trimmed.substr(2));
  } else {
    out = fs::path(std::string(trimmed));
  }
  if (!is_absolute_text(out.native()))
    return std::unexpected("\"" + std::string(trimmed) + "\" is not an absolute path (start it with / or ~/)");
  return out;
}

std::expected<fs::path, std::string> resolve_theme_export_dir(const fs::path& data_dir, std::string_view configured) {
  if (text::trim_white_space(configured).empty()) return data_dir / "themes" / "export";
  auto expanded = expand_user_path(data_dir, configured);
  if (!expanded) return std::unexpected("themeExportDir: " + expanded.error());
  return expanded;
}

std::expected<fs::path, std::string> check_theme_file_name(std::string_view text) {
  const fs::path path{std::string(text)};
  if (!is_absolute_text(text) || !has_json_extension(path))
    return std::unexpected(std::string("Choose an absolute filename ending in .json"));
  return path;
}

std::expected<void, std::string> write_theme_copy_file(const fs::path& data_dir, std::string_view path,
                                                       std::string_view document) {
  auto target = check_theme_file_name(path);
  if (!target) return std::unexpected(target.error());
  if (auto outside = check_outside_data_folder(data_dir, *target); !outside) return outside;
  using themes::ThemeIoError;
  if (document.size() > theme_copy_max_bytes)
    return std::unexpected(ThemeIoError::invalid_document({"theme exceeds the size limit"}).text());
  auto parsed = themes::parse_theme_document_strict(document);
  if (!parsed) return std::unexpected(ThemeIoError::invalid_document(std::move(parsed.error())).text());
  if (parsed->tokens.empty() && parsed->settings.empty())
    return std::unexpected(ThemeIoError::invalid_document({"not a theme document"}).text());
  auto cannot = [&](const std::string& why) {
    return std::unexpected(ThemeIoError::io("save theme copy; choose a writable location and retry", *target, why).text());
  };
  const auto lock = themes::theme_io_lock();
  // The rule is checked again where the folder held open for the write really is: a folder on
  // the path swapped for a link since the check above leads the write nowhere else.
  const int folder = ::open(target->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return cannot(std::error_code(errno, std::system_category()).message());
  auto place = held_folder_place(folder);
  std::expected<void, std::string> allowed = std::unexpected(std::string("cannot tell where the folder of " + target->string() + " is"));
  if (place) allowed = check_place(data_dir, *place / target->filename());
  if (!allowed) {
    ::close(folder);
    return std::unexpected(allowed.error());
  }
  auto written = files::write_atomic_at(folder, target->parent_path(), target->filename().string(), document);
  ::close(folder);
  if (!written) return cannot(written.error().message());
  return {};
}

}  // namespace plivor::app::commands
