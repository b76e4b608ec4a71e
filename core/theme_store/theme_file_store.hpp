// The drop-in theme files `themes/<name>.json`: the canonical form every write stores, the atomic
// write under the process-wide theme I/O lock with a record that can undo it, deletion, the
// import of a file from anywhere and the loading of a theme as one complete document.
//
// Threads: any. The theme I/O lock is blocking and not reentrant: never call a writing function
// here while holding it. A caller may hold the configuration owner's lock while taking it, never
// the reverse. The write registry is touched only under the lock.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/files/atomic_write.hpp"
#include "core/theme_store/theme_io_error.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::themes {

// Counts the successful writes of this process; the first write gets 1.
__extension__ typedef unsigned __int128 ThemeWriteGeneration;

// One successful write, handed to the caller so that it can be undone.
struct ThemeFileWrite {
  std::filesystem::path path;
  ThemeWriteGeneration generation = 0;
  std::string written;
  std::optional<std::string> previous;  // absent: there was no file
};

// `themes/<name>.json` in the data folder; the name is not checked.
std::filesystem::path theme_file_path(const std::filesystem::path& data_dir, std::string_view name);

// Pretty JSON, members in byte order, a final line feed; read back strictly before it is returned,
// so nothing is ever written that the strict reader would refuse.
std::expected<std::string, ThemeIoError> serialize_theme_document(const ThemeDocument& doc);

std::expected<ThemeFileWrite, ThemeIoError> write_theme_file(const std::filesystem::path& data_dir, std::string_view name,
                                                             const ThemeDocument& doc, bool overwrite);

// True when the write was undone; false when the file changed since (or was written again by
// this process, or is gone) and was left as it is.
std::expected<bool, ThemeIoError> undo_theme_file_write(const ThemeFileWrite& write);

// Also drops the theme's store receipt; a failure there is logged, never returned.
std::expected<void, ThemeIoError> delete_dropin_theme(const std::filesystem::path& data_dir, std::string_view name);

// The complete, self-contained document of a theme, as exported: compiled-in (or default) tokens
// with the drop-in over them, font tokens canonicalised, the settings of default, of the
// compiled-in theme and of the drop-in, and the drop-in's meta.
std::expected<ThemeDocument, ThemeIoError> load_theme_document(const std::filesystem::path& data_dir, std::string_view name);

// Installs a theme file from anywhere under a name derived from its file name; answers the name.
std::expected<std::string, ThemeIoError> import_theme_file(const std::filesystem::path& data_dir,
                                                           const std::filesystem::path& file, bool overwrite);

// The theme name an import gives a file stem: lower-cased, runs of other characters as one '-'
// between kept ones, at most 64 characters; empty when nothing is kept.
std::string derive_import_theme_name(std::string_view stem);

using ThemeIoLock = std::unique_lock<std::mutex>;
ThemeIoLock theme_io_lock();
// Removes what killed theme writes left in the themes folder; the start-up calls it once.
void sweep_theme_store_temporaries(const std::filesystem::path& data_dir);
void release_theme_io_lock(ThemeIoLock lock);

namespace detail {
// The atomic write the store uses; tests put a failing one in place (nullptr restores the real one).
using ThemeFileWriter = std::expected<void, files::WriteError> (*)(const std::filesystem::path&, std::string_view);
void set_theme_file_writer(ThemeFileWriter writer);

// A bounded read of a file the user controls: opened without blocking (links followed), regular
// files only, at most `max_bytes`.
struct ThemeReadError {
  enum class Kind { os, not_regular, too_large } kind;
  std::error_code error;  // os
  std::string text() const;
};
std::expected<std::string, ThemeReadError> read_theme_file(const std::filesystem::path& path, std::size_t max_bytes);
// How an import reports a failed read of its file: not regular, too large, or the system's error.
ThemeIoError import_read_error(const std::filesystem::path& file, const ThemeReadError& error);
}  // namespace detail

}  // namespace plivor::themes
