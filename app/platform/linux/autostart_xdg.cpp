/*
 * Decides whether this process may register for login at all, then answers and changes that
 * registration through the file system alone. The path starts with the running executable: a copy
 * found under a build or source folder ends there, and any other gets a backend made from the
 * environment and the executable's path. The state of the entry is not cached, so a query looks at
 * the file anew and sees edits made by other programs. Failures travel as plain strings, and a
 * failed setup becomes a backend too, so callers meet it on first use.
 */
#include "app/platform/linux/autostart_xdg.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/files/atomic_write.hpp"
#include "core/files/read_file.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::platform::autostart {

namespace {

// An autostart entry is a few lines; anything much bigger is not one to trust.
constexpr std::size_t max_entry_bytes = 256 * 1024;

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Repeats the setup error as the answer to reads and writes alike, so callers need no separate
// path for a missing backend.
class FailedBackend final : public AutostartBackend {
 public:
  explicit FailedBackend(std::string why) : why_(std::move(why)) {}
  std::expected<bool, std::string> is_registered() override { return std::unexpected(why_); }
  std::expected<void, std::string> set_registered(bool) override { return std::unexpected(why_); }

 private:
  std::string why_;
};

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

}  // namespace

std::expected<std::filesystem::path, std::string> autostart_folder(const char* xdg_config_home, const char* home) {
  // An empty or relative value fails the slash test and falls through to HOME: `cfg` is ignored,
  // `/cfg` gives `/cfg/autostart`.
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') return std::filesystem::path(xdg_config_home) / "autostart";
  if (home == nullptr || home[0] == '\0') return std::unexpected(std::string("HOME is not set, so there is no autostart folder"));
  return std::filesystem::path(home) / ".config" / "autostart";
}

// Two passes, because a reader first undoes the key-file escapes and only then the `Exec` quoting.
// `/a$b/5%` is `"/a\$b/5%%"` after the first pass and `"/a\\$b/5%%"` after the second; with one
// pass the backslash would be used up before the quoting is read.
std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::expected<std::string, std::string> desktop_entry_text(const std::filesystem::path& executable) {
  const std::string& path = executable.native();
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return std::unexpected("the executable path " + path + " is not valid UTF-8, so no desktop entry can name it");
  }
  return "[Desktop Entry]\nType=Application\nName=plivor\nExec=" + quote_exec_argument(path) + "\n";
}

std::expected<std::filesystem::path, std::string> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running executable: " + ec.message());
  return path;
}

XdgAutostart::XdgAutostart(std::filesystem::path folder, std::filesystem::path executable)
    : folder_(std::move(folder)), executable_(std::move(executable)) {}

std::expected<std::shared_ptr<XdgAutostart>, std::string> XdgAutostart::from_environment() {
  auto folder = autostart_folder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto exe = running_executable();
  if (!exe) return std::unexpected(std::move(exe.error()));
  return std::make_shared<XdgAutostart>(std::move(*folder), std::move(*exe));
}

std::expected<bool, std::string> XdgAutostart::is_registered() {
  const auto path = entry_path();
  struct stat st {};
  // stat follows links, so a link to a regular file counts as an entry and a dangling link reads
  // as absent.
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so no entry can exist there either.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected("cannot look at " + path.string() + ": " + errno_text(errno));
  }
  // The desktop starts regular files only; anything else there is not a registration.
  if (!S_ISREG(st.st_mode)) return false;
  auto text = files::read_file(path, max_entry_bytes);
  if (!text) return std::unexpected("cannot read " + path.string() + ": " + text.error().message());
  std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), text->data(), text->size(), G_KEY_FILE_NONE, &error)) {
    g_error_free(error);
    return false;  // the desktop skips an entry it cannot read
  }
  // A missing key makes GLib return FALSE and set `error`, so an entry without a Hidden line, like
  // the ones written here, counts as registered. `error` is still null before this call because a
  // failed load has already returned; GLib requires that.
  const bool hidden = g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, &error);
  if (error != nullptr) g_error_free(error);
  return !hidden;
}

std::expected<void, std::string> XdgAutostart::set_registered(bool enabled) {
  const auto path = entry_path();
  if (!enabled) {
    std::error_code ec;
    // Removing an entry that does not exist sets no error, so disabling twice succeeds.
    std::filesystem::remove(path, ec);
    if (ec) return std::unexpected("cannot remove " + path.string() + ": " + ec.message());
    return {};
  }
  // Built before the disk is touched, so a path that cannot be written as UTF-8 leaves no new
  // folder and keeps an existing entry.
  auto text = desktop_entry_text(executable_);
  if (!text) return std::unexpected(std::move(text.error()));
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return std::unexpected("cannot create " + folder_.string() + ": " + ec.message());
  // The new text has no Hidden line, so replacing an entry switched off with `Hidden=true` turns
  // it on again.
  if (auto written = files::write_atomic(path, *text); !written) {
    return std::unexpected("cannot write " + path.string() + ": " + written.error().message());
  }
  return {};
}

std::shared_ptr<AutostartBackend> desktop_autostart_backend() {
  auto backend = XdgAutostart::from_environment();
  if (!backend) return std::make_shared<FailedBackend>(std::move(backend.error()));
  return *backend;
}

std::optional<std::filesystem::path> development_folder(const std::filesystem::path& executable) {
  // For `/src/p/build/app/p` with a cache file in `build`, the walk tries `/src/p/build/app`, then
  // returns `/src/p/build` without reaching the checkout above it. A relative path ends the loop
  // when its parent becomes empty.
  for (auto folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    for (const char* marker : {"CMakeCache.txt", "CMakeLists.txt"}) {
      // The error is dropped on purpose of the search: a folder that cannot be examined counts as
      // one without the marker.
      std::error_code ec;
      if (std::filesystem::is_regular_file(folder / marker, ec)) return folder;
    }
    // The root is its own parent, so without this stop the loop would never end.
    if (folder == folder.root_path()) break;
  }
  return std::nullopt;
}

std::shared_ptr<Autostart> desktop_autostart(MarkInitialized mark, EmitChanged emit) {
  // When the executable cannot be found, control falls through to the backend setup, which looks
  // it up itself and turns a failure into a backend that reports it.
  if (auto exe = running_executable()) {
    if (auto folder = development_folder(*exe)) {
      logging::info(log_target, "start at login is offered to an installed copy only; this one runs from a build or source folder",
                    {{"executable", exe->string()}, {"folder", folder->string()}});
      return Autostart::unavailable();
    }
  }
  return Autostart::first_start(desktop_autostart_backend(), std::move(mark), std::move(emit));
}

}  // namespace plivor::app::platform::autostart
