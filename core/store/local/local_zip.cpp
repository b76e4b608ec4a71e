/*
 * Turns a picked ZIP into a staged, checked plugin and reports what installing it would replace.
 * The bytes are read once into memory, and both the unpacking and the SHA-256 use them, so the
 * fingerprint belongs to exactly the files that were staged. prepare_local_install runs this as
 * blocking work and yields a StagedLocalPlugin, which owns the staging folder and deletes it when
 * destroyed. check_local_plugin_compat then compares it with the client, the blocklist and the
 * installed folder. There is one fixed staging folder, so callers must hold the install slot
 * throughout, as inspect_local_plugin_zip and install_local_plugin do.
 */
#include "core/store/local/local_zip.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <utility>
#include <mutex>
#include <system_error>

#include "core/config/config_store.hpp"
#include "core/files/read_file.hpp"
#include "core/hash/sha256.hpp"
#include "core/json/node.hpp"
#include "core/json/reader.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/journal.hpp"
#include "core/store/local/local_archive.hpp"
#include "core/store/receipts.hpp"
#include "core/store/view_rules.hpp"
#include "core/text/utf8.hpp"

namespace plivor::store {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The manifest's `store` block: the systems and the lowest program version it runs on.
struct Requirements {
  // None means no limit on the system; an empty list names no system and so refuses every one.
  std::optional<std::vector<std::string>> os;
  std::optional<std::string> min_plivor;
};

const json::Record<Requirements>& requirements_record() {
  static const json::Record<Requirements> r = json::Record<Requirements>("Requirements")
                                                  .optional("os", &Requirements::os)
                                                  .optional("minPlivor", &Requirements::min_plivor)
                                                  .ignore_unknown()
                                                  .accept_sequence();
  return r;
}

// The members by name, or both by position in an array of exactly two.
std::expected<Requirements, std::string> read_requirements(const json::Node& node) {
  // Checked by hand before the record reads the node, so that a wrong count gets its own message:
  // three elements give "invalid length 3, expected struct Requirements with 2 elements".
  if (node.kind() == json::Node::Kind::array && node.elements().size() != 2)
    return std::unexpected("invalid length " + std::to_string(node.elements().size()) +
                           ", expected struct Requirements with 2 elements");
  auto read = requirements_record().read(node);
  if (!read) return std::unexpected(read.error().message());
  return std::move(*read);
}

bool supports_this_system(const StoreClient& client, const Requirements& requirements) {
  if (requirements.os) {
    bool listed = false;
    // When the client's own system is unknown, nothing matches, so a plugin that lists systems is
    // refused while one without a list goes on to the version test.
    for (const auto& os : *requirements.os) listed = listed || (client.host_os && os == *client.host_os);
    if (!listed) return false;
  }
  return min_version_satisfied(client.app_version, requirements.min_plivor);
}

StoreError entry_missing(const plugins::PluginManifest& manifest, std::string entry) {
  StoreError e = StoreError::of(StoreError::Kind::EntryMissing);
  e.id = manifest.id;
  e.entry = std::move(entry);
  return e;
}

// The checks of the unpacked package, steps that remove the staging folder when they fail.
std::expected<plugins::PluginManifest, StoreError> check_staged(const fs::path& staging, std::string_view bytes) {
  // The unpack comes first because the later checks need its results: the manifest bytes it
  // returns and, for the entry file, the staged folder. On failure the folder stays as it is;
  // inspect_plugin_zip_blocking removes it.
  auto manifest_bytes = unpack_local_plugin_archive(bytes, staging);
  if (!manifest_bytes) return std::unexpected(StoreError::from(std::move(manifest_bytes.error())));
  if (!text::is_valid_utf8(*manifest_bytes))
    return std::unexpected(StoreError::local_archive("plivor.json must be UTF-8: " + text::utf8_error_text(*manifest_bytes)));
  auto manifest = plugins::parse_manifest(*manifest_bytes, staging / "plivor.json");
  if (!manifest) return std::unexpected(StoreError::from(std::move(manifest.error())));
  // Only the python runtime has its entry checked; other runtimes pass with whatever `entry`
  // holds.
  if (manifest->runtime == plugins::PluginRuntime::python) {
    const std::string entry = manifest->entry.value_or("");
    struct stat st {};
    // The order matters: the empty test guards `front()`, and the tests on the name come before
    // stat, so a path leading out of the staging folder is never looked up. A name such as
    // `lib/../main.py` is refused although it would resolve inside. A folder fails as well, since
    // the entry must be a regular file.
    if (entry.empty() || fs::path(entry).is_absolute() || entry.front() == '\\' || has_parent_component(entry) ||
        ::stat((staging / entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return std::unexpected(entry_missing(*manifest, entry));
  }
  return std::move(*manifest);
}

}  // namespace

fs::path local_staging_dir(const fs::path& data_dir) { return data_dir / "store" / "staging" / ".local-import"; }

// Runs from a destructor, so a failure can only be logged. A folder that is already gone is no
// failure.
void clean_local_staging(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    logging::warn(local_log_target, "could not clean local plugin staging; retry after resolving the filesystem error",
                  {{"error", ec.message()}});
  }
}

// Splits at both separators and compares whole components. For `a/../b` the slash at 1 closes `a`
// and sets `start` to 2; the slash at 4 closes the two characters from 2, which are `..`, and the
// answer is true. `a..b` is one component and gives false.
bool has_parent_component(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // The loop runs one step past the last character so that the final component is closed too;
    // testing the end first keeps `path[i]` in range.
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (path.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

// Exchanging the path leaves the source with an empty one, so its destructor removes nothing. A
// plain move would not do, as the standard leaves a moved-from path unspecified, and the old
// object could then delete the folder the new one owns.
StagedLocalPlugin::StagedLocalPlugin(StagedLocalPlugin&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      manifest_(std::move(other.manifest_)),
      archive_sha256_(std::move(other.archive_sha256_)) {}

StagedLocalPlugin::~StagedLocalPlugin() {
  if (!folder_.empty()) clean_local_staging(folder_);
}

// Either returns an object that owns a filled staging folder, or an error after trying to remove
// that folder. It blocks on file work and replaces whatever the staging folder held.
std::expected<StagedLocalPlugin, StoreError> inspect_plugin_zip_blocking(const fs::path& data_dir, const fs::path& zip) {
  // One open, and the bytes read from that open file only: a file swapped or grown after a
  // look at it by path is never read past the limit.
  std::string bytes;
  {
    auto file = files::open_regular_file(zip);
    if (!file) {
      if (file.error().kind == files::ReadError::Kind::not_regular)
        return std::unexpected(StoreError::local_archive("Choose a regular ZIP file"));
      return std::unexpected(StoreError::io("open plugin ZIP", zip, file.error().message()));
    }
    auto read = files::read_open_file(*file, zip, max_local_zip_bytes);
    if (!read) {
      if (read.error().kind == files::ReadError::Kind::too_large)
        return std::unexpected(StoreError::local_archive("Plugin ZIP exceeds 50 MiB; select a smaller archive"));
      return std::unexpected(StoreError::io("read plugin ZIP", zip, read.error().message()));
    }
    bytes = std::move(*read);
  }

  const fs::path staging = local_staging_dir(data_dir);
  struct stat st {};
  // A run that was cut off can leave files here, and they would mix with the new package and enter
  // its digest. If they cannot be removed, the inspection stops before unpacking.
  if (::stat(staging.c_str(), &st) == 0) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    if (ec) return std::unexpected(StoreError::io("clear plugin staging", staging, ec.message()));
  }

  auto manifest = check_staged(staging, bytes);
  // The reason for the refusal is what the caller gets; trouble with the cleanup is only logged
  // and does not replace it.
  if (!manifest) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      logging::warn(local_log_target, "failed ZIP inspection left staging files; retry after resolving the filesystem error",
                    {{"error", ec.message()}});
    }
    return std::unexpected(std::move(manifest.error()));
  }
  // From here on the returned object is responsible for the folder.
  return StagedLocalPlugin(staging, std::move(*manifest), hash::sha256_hex(bytes));
}

asio::awaitable<std::expected<StagedLocalPlugin, StoreError>> prepare_local_install(StoreClientHandle client, fs::path zip) {
  // Asked before the job starts, so a pending recovery is refused without touching the ZIP or the
  // staging folder.
  if (auto guard = ensure_no_pending_store_recovery(client->data_dir); !guard)
    co_return std::unexpected(StoreError::io("prepare local install", config::store_journal_path(client->data_dir), guard.error()));
  // A failure that escapes the inspection ends only the inspection. The job captures references
  // only, as it is handed on by value into awaited calls.
  const fs::path data_dir = client->data_dir;
  // The references point into this coroutine's frame, which stays alive while it waits for the
  // job.
  auto job = [&data_dir, &zip]() -> std::expected<StagedLocalPlugin, StoreError> {
    // This text remains when something other than a std::exception is thrown, as that carries no
    // message to read.
    std::string failure = "unknown failure";
    try {
      return inspect_plugin_zip_blocking(data_dir, zip);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
    }
    return std::unexpected(StoreError::local_archive("ZIP inspection failed: " + failure));
  };
  // Made apart from the wait: g++ 12 destroys the arguments of an awaited call twice.
  auto work = blocking_work(*client, std::move(job));
  auto staged = co_await std::move(work);
  co_return std::move(staged);
}

// Goes from the plugin's own limits to the state on disk and stops at the first refusal: built-in
// id, `store` block, blocklist, destination folder, receipts. It only reads, so it can run for a
// preview and again right before the install. It blocks on file work and takes the client's state
// lock for a moment, so the caller must not hold that lock.
std::expected<LocalZipInspection, StoreError> check_local_plugin_compat(StoreClient& client,
                                                                        const StagedLocalPlugin& staged) {
  const plugins::PluginManifest& manifest = staged.manifest();
  if (client.builtin_plugins.contains(manifest.id)) {
    StoreError e = StoreError::of(StoreError::Kind::BasePlugin);
    e.id = manifest.id;
    return std::unexpected(std::move(e));
  }
  auto bytes = files::read_file(staged.folder() / "plivor.json", files::manifest_file_cap);
  if (!bytes) return std::unexpected(StoreError::io("read staged manifest", staged.folder(), bytes.error().message()));
  auto document = json::parse_document(*bytes);
  if (!document) return std::unexpected(StoreError::local_archive(document.error().to_string()));
  const json::Node root(*document, 0);
  if (root.kind() == json::Node::Kind::object) {
    std::optional<json::Node> block;
    for (const auto& member : root.members()) {
      // There is no break, so if the key occurred twice the last one would count.
      if (member.key == "store") block = member.value;
    }
    // A manifest without the block sets no limits and passes.
    if (block) {
      auto requirements = read_requirements(*block);
      if (!requirements)
        return std::unexpected(StoreError::local_archive("Invalid store compatibility metadata: " + requirements.error()));
      if (!supports_this_system(client, *requirements))
        return std::unexpected(StoreError::local_archive("This plugin does not support this plivor version or operating system"));
    }
  }
  {
    // `block` points into the shared listing, so its reason is copied while the lock is held. The
    // braces end the lock before the file work below.
    std::lock_guard lock(client.state_mutex);
    // Before a listing has been loaded there is no blocklist to ask, and the plugin passes this
    // step.
    if (client.state.listing) {
      if (const auto* block = find_block(client.state.listing->blocklist, ItemKind::plugin, manifest.id, manifest.version)) {
        StoreError e = StoreError::of(StoreError::Kind::Blocked);
        e.id = manifest.id;
        e.version = manifest.version;
        e.reason = block->reason;
        return std::unexpected(std::move(e));
      }
    }
  }

  LocalZipInspection out{manifest.id, manifest.name, manifest.version, staged.archive_sha256(), {}, {}, false};
  const fs::path destination = client.data_dir / "plugins" / manifest.id;
  struct stat st {};
  // lstat does not follow a link, so a link to a folder is refused below as not being a directory.
  // ENOENT means nothing is installed and leaves `previous_digest` none; other errors stop the
  // check.
  if (::lstat(destination.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(StoreError::io("inspect plugin destination", destination, errno_text(errno)));
  } else if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(
        StoreError::local_archive("The plugin destination is not a regular directory; resolve it before importing"));
  } else {
    auto digest = digest_plugin_folder(destination);
    if (!digest) return std::unexpected(StoreError::io("inspect installed plugin", destination, digest.error()));
    // This is the value the user confirms; install_local_plugin computes it again and refuses when
    // it differs.
    out.previous_digest = std::move(*digest);
  }
  auto receipts = read_store_receipts(client.data_dir);
  if (!receipts) return std::unexpected(StoreError::io("read plugin origin", config::store_receipts_path(client.data_dir), receipts.error()));
  if (out.previous_digest) {
    // A folder whose manifest does not load still has a digest but no version, so a missing
    // version alone does not mean that nothing is installed.
    if (auto installed = plugins::load_plugin_folder(destination)) out.previous_version = installed->version;
  }
  // Tells whether a store receipt exists for the id, independent of whether its folder is there.
  out.community = receipts->plugins.contains(manifest.id);
  return out;
}

asio::awaitable<std::expected<LocalZipInspection, StoreError>> inspect_local_plugin_zip(StoreClientHandle client,
                                                                                       fs::path zip) {
  // Held over both the unpacking and the check, because an install running in between would clear
  // and refill the same staging folder.
  auto slot = client->install_lock.try_lock();
  if (!slot) co_return std::unexpected(StoreError::of(StoreError::Kind::Busy));
  auto preparing = prepare_local_install(client, std::move(zip));
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  // An optional, so that the job below can destroy the package at a chosen moment. Left to the end
  // of the coroutine, the recursive delete would run wherever the coroutine resumes.
  std::optional<StagedLocalPlugin> staged(std::move(*prepared));
  // The package goes, and with it the staging folder, where the file work runs.
  auto check = [&client, &staged] {
    auto inspection = check_local_plugin_compat(*client, *staged);
    // Comes after the check, which still reads plivor.json from the staging folder.
    staged.reset();
    return inspection;
  };
  auto work = blocking_work(*client, std::move(check));
  auto inspection = co_await std::move(work);
  co_return std::move(inspection);
}

}  // namespace plivor::store

namespace plivor::json {

using store::LocalZipInspection;

// Both `previous` members are written as null when they are none, so a reader finds the same set
// of keys for a first install as for a replacement.
const Record<LocalZipInspection>& RecordOf<LocalZipInspection>::record() {
  static const Record<LocalZipInspection> r =
      Record<LocalZipInspection>("LocalZipInspection")
          .describe("What a plugin ZIP holds and what installing it would replace.")
          .required("id", &LocalZipInspection::id)
          .required("name", &LocalZipInspection::name)
          .required("version", &LocalZipInspection::version)
          .required("archiveSha256", &LocalZipInspection::archive_sha256)
          .optional("previousDigest", &LocalZipInspection::previous_digest, {.write_null = true})
          .optional("previousVersion", &LocalZipInspection::previous_version, {.write_null = true})
          .required("community", &LocalZipInspection::community);
  return r;
}

}  // namespace plivor::json
