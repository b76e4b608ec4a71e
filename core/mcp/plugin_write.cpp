/*
 * Writes one file into a plugin's folder and, when the plugin can run, reports how it started with
 * the new content. Everything that can be judged from the request, above all a manifest, is
 * checked before the folder is touched. The start is watched from before the write, since a start
 * that the write triggers could otherwise finish unseen. The file is then replaced atomically
 * through a descriptor of its parent folder, and the reply joins the write's result with the
 * outcome of the start.
 */
#include "core/mcp/plugin_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/atomic_write.hpp"
#include "core/logging/log.hpp"
#include "core/mcp/beneath.hpp"
#include "core/mcp/data_tools.hpp"
#include "core/mcp/plugin_reload.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/runtime/task.hpp"

namespace plivor::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReloadTarget = "plivor_core::mcp::plugin_reload";

// Closes its descriptor on every way out of the scope, early co_return included; -1 means there is
// nothing to close. It must not be copied, since both copies would close the same descriptor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

RpcError internal(std::string message) { return {kInternalError, std::move(message), {}}; }

// A path that is missing or cannot be examined counts as no regular file, without an exception.
bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Logs a warning when the entry file contains ".t(" and locales/en.json is absent. It is a plain
// text search over a file of at most 1048576 bytes (16 times 65536), so a match is a hint and
// never stops the write; an unreadable entry file is passed over silently.
void locale_hint(const fs::path& folder, const fs::path& logs_dir, const std::string& id, const std::string& entry) {
  auto text = read_beneath(folder, entry, kPluginFileReadLimit * 16);
  if (!text || text->find(".t(") == std::string::npos || regular_file(folder / "locales" / "en.json")) return;
  plugins::write_plugin_log(logs_dir, id, "warn", "core",
                            entry +
                                " calls app.t() but locales/en.json does not exist \u2014 t() returns the raw key until "
                                "you write locales/en.json (a flat {\"key\": \"text\"} map) with plugin_write_file");
}

}  // namespace

boost::asio::awaitable<std::expected<PluginWriteResult, RpcError>> plugin_write_file(const McpServer& server,
                                                                                      PluginWriteFileParams params) {
  if (auto valid = validate_plugin_id(params.id); !valid) co_return std::unexpected(valid.error());
  auto relative = resolve_data_path(params.path);
  if (!relative) co_return std::unexpected(relative.error());
  const fs::path folder = server.data_dir() / "plugins" / params.id;
  if (is_link(folder)) co_return std::unexpected(folder_is_link(folder));
  const fs::path target = folder / *relative;
  // Only the plivor.json at the top of the folder is the manifest; "sub/plivor.json" is written
  // like any other file, without these checks.
  const bool manifest_write = relative->native() == "plivor.json";
  bool new_manifest = false;
  std::optional<plugins::PluginManifest> manifest;
  if (manifest_write) {
    struct stat st{};
    // Has to be asked before the write, after which the file always exists. It decides on the
    // publishing note at the end.
    new_manifest = ::stat(target.c_str(), &st) != 0;
    auto parsed = plugins::parse_manifest_file_text(params.content, target);
    if (!parsed) co_return std::unexpected(RpcError{kInvalidParams, parsed.error().text(), {}});
    if (parsed->id != params.id) {
      co_return std::unexpected(RpcError{kInvalidParams,
                                         "manifest id \"" + parsed->id + "\" does not match the plugin folder \"" +
                                             params.id +
                                             "\" \u2014 the folder name IS the plugin id; use the same value for both",
                                         {}});
    }
    // The entry file is looked for on disk, so it has to be written before the manifest that names
    // it.
    if (auto why = plugins::check_entry_file(folder, *parsed)) {
      co_return std::unexpected(RpcError{kInvalidParams, "plivor.json was NOT written: " + *why, {}});
    }
    manifest = std::move(*parsed);
  }

  const auto& supervisor = server.supervisor();
  std::optional<ReloadWatch> watch;
  // Opened before the hint and the write, so that events of a start caused by this write are not
  // missed. Without a supervisor it stays empty.
  if (supervisor) watch.emplace(open_reload_watch(*supervisor, params.id));
  if (manifest && manifest->entry) locale_hint(folder, server.data_dir() / "logs", params.id, *manifest->entry);

  // Every folder below the plugin folder is created and opened beneath it, so a link planted on
  // the way cannot send the write elsewhere.
  const fs::path parent = target.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) co_return std::unexpected(internal("cannot create " + path_text(parent) + ": " + ec.message()));
  auto parent_fd = make_folders_beneath(folder, relative->parent_path());
  if (!parent_fd) {
    if (parent_fd.error().kind == BeneathError::Kind::escapes) co_return std::unexpected(link_leads_out(params.path));
    co_return std::unexpected(internal("cannot create " + path_text(parent) + ": " + parent_fd.error().error.message()));
  }
  // Takes ownership of the descriptor returned above; from here on the parent folder is addressed
  // through it.
  Fd held{*parent_fd};
  // The target itself must not be a link out of the folder either.
  struct stat existing{};
  // AT_SYMLINK_NOFOLLOW examines the link itself, not its target. A target that does not exist yet
  // makes the call fail, which is the normal case for a new file, and the check is skipped.
  if (::fstatat(held.fd, relative->filename().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(existing.st_mode)) {
    if (auto st = stat_beneath(folder, *relative); !st && st.error().kind == BeneathError::Kind::escapes) {
      co_return std::unexpected(link_leads_out(params.path));
    }
  }
  // Going through the open descriptor keeps the write in the folder that was checked, even if a
  // folder on the path is swapped for a link meanwhile.
  auto written = files::write_atomic(folder_path_of(held.fd) / relative->filename(), params.content);
  if (!written) {
    const auto& e = written.error();
    // In these two steps the content was already in the temporary file, so the message names the
    // file to be replaced; earlier failures name the temporary file if there is one.
    if (e.step == files::WriteStep::rename || e.step == files::WriteStep::flush_folder) {
      co_return std::unexpected(internal("cannot replace " + path_text(target) + ": " + e.message()));
    }
    // The reported temporary path runs through the descriptor, so its file name is put back under
    // the readable parent path.
    const fs::path temp = parent / e.temp.filename();
    co_return std::unexpected(internal("cannot write " + path_text(e.temp.empty() ? target : temp) + ": " + e.message()));
  }

  PluginWriteResult result;
  result.path = path_text(*relative);
  result.bytes_written = params.content.size();
  const std::string wrote = "wrote " + path_text(target) + "; ";
  // Returns without waiting when nothing can start. The supervisor test also guards the use of
  // watch further down, which is set only when a supervisor exists.
  if (!regular_file(folder / "plivor.json") || !supervisor) {
    result.message = wrote +
                     "sibling stored, no plivor.json in this folder yet \u2014 write the manifest LAST, that write "
                     "starts the plugin and its reply is the test result";
    co_return result;
  }
  // Without hot reload the write alone starts nothing, so the restart is asked for here, and its
  // own later watch replaces the first one.
  if (!supervisor->hot_reload()) {
    WatchedRestart restart = co_await restart_with_watch(supervisor, params.id);
    if (!restart.restarted) {
      // A refused restart does not fail the call, because the file is already written. The first
      // watch then stays in use, and its outcome tells the caller the plugin's state.
      logging::debug(kReloadTarget, "explicit restart after write failed",
                 {{"plugin", params.id}, {"error", restart.restarted.error().message()}});
    }
    if (restart.watch) watch.emplace(std::move(*restart.watch));
  }
  auto wait = wait_for_reload_outcome(server, params.id, std::move(*watch));
  result.reload = co_await std::move(wait);
  result.message = wrote + reload_status_line(params.id, *result.reload);
  if (new_manifest) result.message += " After final verification, follow plugin_guide(section=\"publishing\").offer.";
  co_return result;
}

}  // namespace plivor::mcp
