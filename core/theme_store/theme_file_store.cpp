/*
 * Writes, undoes, deletes and loads the theme files below the data folder. A write first turns the
 * document into checked text, then, under one process-wide mutex, reads the old content, replaces
 * the file and records a generation for the path. An undo acts only while that record and the
 * bytes on disk both still match. Deletion drops the record, so earlier writes of the path can no
 * longer be undone. Loading takes no lock and lays the drop-in over compiled-in tokens and
 * settings.
 */
#include "core/theme_store/theme_file_store.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "core/files/read_file.hpp"
#include "core/files/stale_temporaries.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/json/writer.hpp"
#include "core/logging/log.hpp"
#include "core/store/receipts.hpp"
#include "core/text/utf8.hpp"
#include "core/theme_store/strict_theme_document.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::themes {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "plivor_core::themes";

// A function-local static is built on first use and thread-safely, so the mutex does not depend on
// the order in which other globals are initialised.
std::mutex& theme_io_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by the theme I/O lock; lives in memory only, so only this process can undo its writes.
struct ThemeWriteRegistry {
  // Holds the last number given out. As the first write gets 1, the default 0 of a ThemeFileWrite
  // matches no recorded write.
  ThemeWriteGeneration next_generation = 0;
  // A later write of a path overwrites its entry, so just the latest write of a file can be
  // undone.
  std::map<fs::path, ThemeWriteGeneration> last_writes;  // paths compare component by component
  std::set<fs::path> swept;                              // theme folders cleaned in this process
};

ThemeWriteRegistry& registry() {
  static ThemeWriteRegistry r;
  return r;
}

std::atomic<detail::ThemeFileWriter> file_writer{nullptr};

std::expected<void, ThemeIoError> replace_theme_file(const fs::path& path, std::string_view bytes) {
  // Loaded once, so the null check and the call see the same pointer even when another thread
  // swaps the writer in between.
  const detail::ThemeFileWriter writer = file_writer.load();
  auto written = writer != nullptr ? writer(path, bytes) : files::write_atomic(path, bytes);
  if (written) return {};
  // Failures up to the flush name the path that the write reports as failed; from the rename on,
  // the message names the theme file itself.
  switch (written.error().step) {
    case files::WriteStep::create_temp:
    case files::WriteStep::write:
    case files::WriteStep::flush:
      return std::unexpected(ThemeIoError::io("write", written.error().failed_path(), written.error().message()));
    case files::WriteStep::rename:
    case files::WriteStep::flush_folder: break;
  }
  return std::unexpected(ThemeIoError::io("replace", path, written.error().message()));
}

// The file's bytes, nothing when it does not exist, or the read failure.
std::expected<std::optional<std::string>, ThemeIoError> read_existing(const fs::path& path) {
  auto bytes = detail::read_theme_file(path, max_theme_file_bytes);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // Just a missing file counts as "no content". A permission error or a non-regular file stays an
  // error, so a write never mistakes an unreadable file for a free name.
  if (bytes.error().kind == detail::ThemeReadError::Kind::os && bytes.error().error == std::errc::no_such_file_or_directory) {
    return std::optional<std::string>();
  }
  return std::unexpected(ThemeIoError::io("read", path, bytes.error().text()));
}

nlohmann::json meta_to_json(const ThemeMeta& meta) {
  nlohmann::json out = nlohmann::json::object();
  if (meta.name) out["name"] = *meta.name;
  if (meta.author) out["author"] = *meta.author;
  if (meta.version) out["version"] = *meta.version;
  if (meta.description) out["description"] = *meta.description;
  return out;
}

// The first theme write of the process in a folder removes what killed writes left there.
// Called under the theme I/O lock.
void sweep_theme_temporaries(const fs::path& folder) {
  // insert answers false for a folder already in the set, which ends later calls at once. The
  // folder is entered before the sweep, so a file that could not be removed is logged and not
  // tried again by this process.
  if (!registry().swept.insert(folder).second) return;
  // Accepts only targets that are named like a theme file: night.json is checked as "night",
  // notes.txt is turned down. The suffix test runs first, so size() - 5 cannot wrap.
  const auto sweep = files::sweep_stale_temporaries(folder, [](std::string_view target) {
    return target.ends_with(".json") && is_loadable_theme_name(target.substr(0, target.size() - 5));
  });
  for (const auto& path : sweep.removed) {
    logging::info(log_target, "removed temporary file of an interrupted theme write", {{"path", path}});
  }
  for (const auto& [path, error] : sweep.failed) {
    logging::warn(log_target, "cannot remove temporary file of an interrupted theme write",
                  {{"path", path}, {"error", error.message()}});
  }
}

}  // namespace

namespace detail {

void set_theme_file_writer(ThemeFileWriter writer) { file_writer.store(writer); }

std::string ThemeReadError::text() const {
  switch (kind) {
    case Kind::os: return error.message();
    case Kind::not_regular: return "not a regular file";
    case Kind::too_large: return "file is larger than the 512 KiB theme size limit";
  }
  return {};
}

// Maps the general reader's failure to the store's three kinds. The error code travels only with
// os, where read_existing and the undo compare it with no_such_file_or_directory.
std::expected<std::string, ThemeReadError> read_theme_file(const fs::path& path, std::size_t max_bytes) {
  using Kind = ThemeReadError::Kind;
  auto bytes = files::read_file(path, max_bytes);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().kind) {
    case files::ReadError::Kind::not_regular: return std::unexpected(ThemeReadError{Kind::not_regular, {}});
    case files::ReadError::Kind::too_large: return std::unexpected(ThemeReadError{Kind::too_large, {}});
    case files::ReadError::Kind::system: break;
  }
  return std::unexpected(ThemeReadError{Kind::os, bytes.error().error});
}

}  // namespace detail

fs::path theme_file_path(const fs::path& data_dir, std::string_view name) {
  return data_dir / "themes" / (std::string(name) + ".json");
}

ThemeIoLock theme_io_lock() { return ThemeIoLock(theme_io_mutex()); }
// Taking the lock by value makes the caller move it in and give up ownership. A lock that owns
// nothing makes unlock() throw std::system_error.
void release_theme_io_lock(ThemeIoLock lock) { lock.unlock(); }

void sweep_theme_store_temporaries(const fs::path& data_dir) {
  const auto lock = theme_io_lock();
  sweep_theme_temporaries(data_dir / "themes");
}

std::expected<std::string, ThemeIoError> serialize_theme_document(const ThemeDocument& doc) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, value] : doc.tokens) out[name] = value;
  if (!doc.meta.empty()) out["meta"] = meta_to_json(doc.meta);
  // Null and an empty object are both left out, so a document without settings gives the same text
  // in either form.
  if (!doc.settings.is_null() && !(doc.settings.is_object() && doc.settings.empty())) out["settings"] = doc.settings;
  // The writer never fails: it sorts keys, replaces broken UTF-8 and writes non-finite numbers
  // as null, and the strict re-read below refuses whatever that changed.
  std::string text = json::to_file_text(out);
  if (auto reread = parse_theme_document_strict(text); !reread) {
    return std::unexpected(ThemeIoError::invalid_document(std::move(reread.error())));
  }
  return text;
}

// The name checks, the serialising and the folder need no lock and come first. The names must be
// checked before the path is built, since theme_file_path joins whatever it is given. Under the
// lock, the old bytes are read before the replace because they become the undo data.
std::expected<ThemeFileWrite, ThemeIoError> write_theme_file(const fs::path& data_dir, std::string_view name,
                                                             const ThemeDocument& doc, bool overwrite) {
  if (!is_loadable_theme_name(name)) return std::unexpected(ThemeIoError::invalid_name(std::string(name)));
  if (is_bundled_theme_name(name)) return std::unexpected(ThemeIoError::bundled_read_only(std::string(name)));
  auto text = serialize_theme_document(doc);
  if (!text) return std::unexpected(std::move(text.error()));
  const fs::path folder = data_dir / "themes";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ThemeIoError::io("create theme directory", folder, ec.message()));

  const fs::path path = theme_file_path(data_dir, name);
  const auto lock = theme_io_lock();
  sweep_theme_temporaries(folder);
  auto previous = read_existing(path);
  if (!previous) return std::unexpected(std::move(previous.error()));
  // The lock spans this check and the replace, so of two threads creating the same new name
  // without overwrite, the second finds the first one's file and gets Exists.
  if (previous->has_value() && !overwrite) return std::unexpected(ThemeIoError::exists(std::string(name)));
  if (auto replaced = replace_theme_file(path, *text); !replaced) return std::unexpected(std::move(replaced.error()));

  ThemeWriteRegistry& r = registry();
  // Numbered only after the replace succeeded: a write reported as failed uses up no number and
  // leaves the earlier record of the path in place.
  const ThemeWriteGeneration generation = ++r.next_generation;
  r.last_writes[path] = generation;
  return ThemeFileWrite{path, generation, std::move(*text), std::move(*previous)};
}

// The generation shows whether this process wrote or deleted the path since; the byte comparison
// shows whether something else changed it. Example: writes 1 and 2 to one file leave generation 2
// on record, so undoing 1 answers false. Undoing 2 restores the bytes of write 1 and erases the
// entry, after which undoing 1 still answers false.
std::expected<bool, ThemeIoError> undo_theme_file_write(const ThemeFileWrite& write) {
  const auto lock = theme_io_lock();
  ThemeWriteRegistry& r = registry();
  const auto entry = r.last_writes.find(write.path);
  if (entry == r.last_writes.end() || entry->second != write.generation) return false;

  // A file longer than what was written differs from it, so it is never read past that length.
  using ReadKind = detail::ThemeReadError::Kind;
  auto current = detail::read_theme_file(write.path, write.written.size());
  if (!current) {
    const auto& error = current.error();
    // Too large means longer than what was written, hence changed, and a missing file leaves
    // nothing to undo. Other failures say nothing about the content, so they are returned as
    // errors.
    if (error.kind == ReadKind::too_large ||
        (error.kind == ReadKind::os && error.error == std::errc::no_such_file_or_directory)) {
      return false;
    }
    return std::unexpected(ThemeIoError::io("read", write.path, error.text()));
  }
  if (*current != write.written) return false;

  // No previous content means the write created the file, so undoing it removes the file. A file
  // that existed but was empty has the value "" and is restored as an empty file.
  if (!write.previous) {
    if (::unlink(write.path.c_str()) != 0) {
      return std::unexpected(ThemeIoError::io("roll back", write.path, std::error_code(errno, std::system_category()).message()));
    }
  } else if (auto restored = replace_theme_file(write.path, *write.previous); !restored) {
    return std::unexpected(std::move(restored.error()));
  }
  // Erased last, so a roll-back that fails keeps its entry.
  r.last_writes.erase(entry);
  return true;
}

std::expected<void, ThemeIoError> delete_dropin_theme(const fs::path& data_dir, std::string_view name) {
  if (!is_loadable_theme_name(name)) return std::unexpected(ThemeIoError::invalid_name(std::string(name)));
  if (is_bundled_theme_name(name)) return std::unexpected(ThemeIoError::bundled_read_only(std::string(name)));
  const fs::path path = theme_file_path(data_dir, name);
  const auto lock = theme_io_lock();
  if (::unlink(path.c_str()) != 0) {
    // The unlink itself tells that the file is missing; a separate existence check could be
    // outdated by the time the unlink runs.
    if (errno == ENOENT) return std::unexpected(ThemeIoError::not_found("no drop-in theme \"" + std::string(name) + "\""));
    return std::unexpected(ThemeIoError::io("delete", path, std::error_code(errno, std::system_category()).message()));
  }
  // Without this, an older ThemeFileWrite could still act on a file that was put back by hand with
  // the same bytes.
  registry().last_writes.erase(path);
  // Runs once the file is gone and with the theme I/O lock still held, so the call must not take
  // that lock again.
  store::drop_theme_receipt(data_dir, name);
  return {};
}

std::expected<ThemeDocument, ThemeIoError> load_theme_document(const fs::path& data_dir, std::string_view name) {
  if (!is_loadable_theme_name(name)) return std::unexpected(ThemeIoError::invalid_name(std::string(name)));
  const BundledTheme* bundled = find_bundled_theme(name);
  const fs::path path = theme_file_path(data_dir, name);
  auto text = read_existing(path);
  if (!text) return std::unexpected(std::move(text.error()));
  // A compiled-in theme loads without a file. If one exists under its name it is still laid over
  // the theme, although write_theme_file refuses to create it.
  if (!bundled && !text->has_value()) return std::unexpected(ThemeIoError::not_found("no theme \"" + std::string(name) + "\""));

  std::optional<ThemeDocument> dropin;
  if (text->has_value()) {
    if (!text::is_valid_utf8(**text)) return std::unexpected(ThemeIoError::io("read", path, "stream did not contain valid UTF-8"));
    auto parsed = parse_theme_document_strict(**text);
    if (!parsed) return std::unexpected(ThemeIoError::invalid_document(std::move(parsed.error())));
    dropin = std::move(*parsed);
  }

  ThemeDocument doc;
  // A theme that is not compiled in starts from the default tokens, so a drop-in that sets a
  // single token still gives a full set.
  doc.tokens = bundled ? bundled->document.tokens : default_bundled_theme();
  // Settings are layered key by key and the later layer wins: default, compiled-in theme, drop-in.
  // A value is replaced whole, not merged inside. If default has a=1 and b=1 and the drop-in has
  // b=2, the result is a=1 and b=2.
  if (const BundledTheme* base = find_bundled_theme("default")) doc.settings = base->document.settings;
  if (bundled) {
    for (const auto& [path_key, value] : bundled->document.settings.items()) doc.settings[path_key] = value;
  }
  if (dropin) {
    for (auto& [token, value] : dropin->tokens) doc.tokens[token] = std::move(value);
    for (const auto& [path_key, value] : dropin->settings.items()) doc.settings[path_key] = value;
    doc.meta = std::move(dropin->meta);
  }
  // Must follow the merge, so that font tokens from the drop-in are covered too.
  fonts::canonicalize_font_tokens(doc.tokens);
  // The text is discarded; this only proves that the merged document passes the strict reader
  // before it is handed out.
  if (auto serialized = serialize_theme_document(doc); !serialized) return std::unexpected(std::move(serialized.error()));
  return doc;
}

}  // namespace plivor::themes
