/*
 * Installs one listed plugin from download to first start. install_plugin() takes the client's
 * install lock, refreshes and looks up the listing, and checks the preconditions;
 * fetch_and_prove() then downloads the archive, unpacks it into staging and compares it with the
 * listing. Only a proved folder reaches swap_and_start(), together with a journal holding the new
 * and the previous receipt. Progress is shared through the client's state, and PendingInstallEnd
 * clears it on every way out that follows its creation.
 */
#include "core/store/install/install_plugin.hpp"
#include "core/text/quote.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "core/config/config_store.hpp"
#include "core/hash/sha256.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/store/archive_proof.hpp"
#include "core/store/install/listing_checks.hpp"
#include "core/store/install/rollback.hpp"
#include "core/store/client/install_checks.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/journal.hpp"
#include "core/store/client/refresh.hpp"
#include "core/text/url/url.hpp"
#include "core/text/utf8.hpp"

namespace plivor::store {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;

namespace {

// A Contract error means the listing or the package breaks the agreed format; `detail` says how.
StoreError contract(const std::string& id, std::string detail) {
  StoreError e = StoreError::of(StoreError::Kind::Contract, id);
  e.detail = std::move(detail);
  return e;
}

bool names_directory(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool names_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A python plugin's entry must be a relative path that stays in the folder and names a file.
bool entry_is_usable(const fs::path& folder, std::string_view entry) {
  // A leading slash or backslash is refused first, since joining an absolute path would discard
  // the folder.
  if (entry.empty() || entry.front() == '/' || entry.front() == '\\') return false;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is tested too: in "a/.." the ".." is
  // seen at i == 4. Both separators count, and only an exact ".." is refused, so "..main.py"
  // passes this loop.
  for (std::size_t i = 0; i <= entry.size(); ++i) {
    if (i == entry.size() || entry[i] == '/' || entry[i] == '\\') {
      if (entry.substr(start, i - start) == "..") return false;
      start = i + 1;
    }
  }
  return names_regular_file(folder / std::string(entry));
}

std::uint64_t install_time() { return unix_millis_now(); }

// Steps from the archive address to the folder digest: the proved extraction folder's digest,
// or the first refusal.
asio::awaitable<std::expected<std::string, StoreError>> fetch_and_prove(StoreClient& client,
                                                                        const InstallProgressCallback& progress,
                                                                        const PluginEntry& listing,
                                                                        const fs::path& archive_file,
                                                                        const fs::path& extract_dir) {
  const std::string& id = listing.meta.id;
  // Parsed before any progress is reported, so a bad address fails without the phase changing to
  // downloading.
  auto url = text::parse_url(listing.source.archive_url);
  if (!url) co_return std::unexpected(contract(id, "archiveUrl is not a URL: " + url.error()));

  // Reported once without counts, so the phase shows before the first bytes arrive.
  report_install_progress(client, progress, id, InstallPhase::downloading);
  // The callback holds references to this coroutine's parameters; that works because the download
  // is awaited here and the frame outlives it. `total` is empty when the size is not known, and
  // the limit caps the archive's size.
  auto downloaded = co_await client.http->download(
      *url, archive_file, plugin_archive_limit,
      [&client, &progress, &id](std::uint64_t received, std::optional<std::uint64_t> total) {
        report_install_progress(client, progress, id, InstallPhase::downloading, received, total);
      });
  if (!downloaded) co_return std::unexpected(StoreError::from(std::move(downloaded.error())));

  report_install_progress(client, progress, id, InstallPhase::verifying);
  // Unpacking is slow disk work, so it goes through blocking_work(). Standard exceptions are
  // caught inside the job and become an io error, so they reach the caller as an ordinary refusal.
  auto proved = co_await blocking_work(client, [&]() -> std::expected<ArchiveDigest, StoreError> {
    try {
      auto digest = digest_plugin_archive({.archive = archive_file,
                                           .repository = std::string(repository_name(listing.meta.repo.name_with_owner)),
                                           .commit = listing.source.commit,
                                           .listed_path = listing.meta.path,
                                           .staging = extract_dir});
      if (!digest) return std::unexpected(StoreError::from(std::move(digest.error())));
      return std::move(*digest);
    } catch (const std::exception& failure) {
      return std::unexpected(StoreError::io("extract", archive_file, failure.what()));
    }
  });
  if (!proved) co_return std::unexpected(std::move(proved.error()));

  // The tree id covers names, executable bits and contents, so one comparison ties the whole
  // unpacked folder to the listing. The checks after it look at the manifest alone.
  if (proved->tree != listing.source.tree_oid) {
    StoreError e = StoreError::of(StoreError::Kind::TreeMismatch, id);
    e.expected = listing.source.tree_oid;
    e.actual = proved->tree;
    co_return std::unexpected(std::move(e));
  }
  // Hashes the manifest's raw bytes before they are parsed, so the parser sees only text whose
  // digest matched the listing.
  if (hash::sha256_hex(proved->manifest) != listing.source.manifest_sha256) {
    StoreError e = StoreError::of(StoreError::Kind::DigestMismatch, id);
    e.what = "plivor.json";
    co_return std::unexpected(std::move(e));
  }
  if (!text::is_valid_utf8(proved->manifest))
    co_return std::unexpected(contract(id, "plivor.json is not UTF-8: invalid UTF-8 byte sequence"));
  auto manifest = plugins::parse_manifest(proved->manifest, extract_dir / "plivor.json");
  if (!manifest) co_return std::unexpected(StoreError::from(std::move(manifest.error())));
  // The folder will be installed under the listed id, so a manifest that names another id would
  // leave folder and plugin in disagreement.
  if (manifest->id != id) {
    StoreError e = StoreError::of(StoreError::Kind::IdMismatch);
    e.expected = id;
    e.actual = manifest->id;
    co_return std::unexpected(std::move(e));
  }
  // The receipt records the listed version; a different one in the manifest would make later
  // update checks compare against the wrong number.
  if (manifest->version != listing.meta.version) {
    StoreError e = StoreError::of(StoreError::Kind::VersionMismatch, id);
    e.listed = listing.meta.version;
    e.manifest_version = manifest->version;
    co_return std::unexpected(std::move(e));
  }
  // Only the python runtime has its entry checked here. A missing entry becomes an empty string,
  // which entry_is_usable() refuses.
  if (manifest->runtime == plugins::PluginRuntime::python) {
    const std::string entry = manifest->entry.value_or("");
    if (!entry_is_usable(extract_dir, entry)) {
      StoreError e = StoreError::of(StoreError::Kind::EntryMissing, id);
      e.entry = entry;
      co_return std::unexpected(std::move(e));
    }
  }
  // Taken last, from the folder exactly as it will be moved into place. The receipt stores it, so
  // a later digest that differs shows that the user has edited the plugin.
  auto digest = co_await blocking_work(client, [&] { return digest_plugin_folder(extract_dir); });
  if (!digest) co_return std::unexpected(StoreError::io("digest", extract_dir, digest.error()));
  co_return std::move(*digest);
}

// Empties the in-flight progress when the install ends, however it ends, and tells the windows:
// a failed install left its last progress on every store page, and their buttons locked.
struct PendingInstallEnd {
  StoreClient& client;
  // Keeps the destructor from broadcasting a second time after announce().
  bool announced = false;
  // Clears first and broadcasts second, so a window that reads the state on hearing the news finds
  // no install in flight.
  void announce() {
    clear_pending_install(client);
    broadcast_store_change(client, StoreChangeReason::install);
    announced = true;
  }
  // Covers the early returns and exceptions. Clearing again after announce() does nothing, because
  // the progress is already empty.
  ~PendingInstallEnd() {
    clear_pending_install(client);
    if (!announced) broadcast_store_change(client, StoreChangeReason::install);
  }
};

}  // namespace

// Overwrites the one pending record, so the client's state holds the latest step and not a
// history.
void report_install_progress(StoreClient& client, const InstallProgressCallback& progress, const std::string& id,
                             InstallPhase phase, std::uint64_t received, std::optional<std::uint64_t> total) {
  InstallProgress record{ItemKind::plugin, id, phase, received, total};
  {
    // The inner scope releases the mutex before the callback runs, so a callback that takes the
    // same mutex does not deadlock.
    std::lock_guard lock(client.state_mutex);
    client.state.pending = record;
  }
  if (progress) progress(record);
}

void clear_pending_install(StoreClient& client) {
  std::lock_guard lock(client.state_mutex);
  client.state.pending.reset();
}

asio::awaitable<std::expected<InstallOutcome, StoreError>> install_plugin(StoreClientHandle client,
                                                                         PluginInstallRequest request,
                                                                         InstallProgressCallback progress) {
  // The host is null when the client has no supervisor; the overload below turns that into a
  // refusal. It is made before `client` is moved away.
  auto host = supervisor_install_host(client->supervisor);
  // Named first: g++ 12 destroys the owning arguments of an awaited temporary twice.
  auto installing = install_plugin(std::move(client), std::move(host), std::move(request), std::move(progress));
  co_return co_await std::move(installing);
}

asio::awaitable<std::expected<InstallOutcome, StoreError>> install_plugin(StoreClientHandle client,
                                                                         std::shared_ptr<InstallHost> host,
                                                                         PluginInstallRequest request,
                                                                         InstallProgressCallback progress) {
  // Does not wait: a second install is told Busy at once. The slot is held until the coroutine
  // ends, so the shared staging paths and the pending record serve one install at a time.
  auto slot = client->install_lock.try_lock();
  if (!slot) co_return std::unexpected(StoreError::of(StoreError::Kind::Busy));
  // Created after the lock is won, so a Busy refusal does not wipe the running install's progress.
  // Being declared after `slot`, it is destroyed before it, and the record is cleared while the
  // lock is still held.
  PendingInstallEnd ending{*client};
  const std::string& id = request.id;
  const fs::path& data_dir = client->data_dir;

  // Must come before the id is used in a path: staging, the archive name and the plugin folder are
  // all built from it.
  if (!plugins::is_valid_plugin_id(id)) co_return std::unexpected(StoreError::of(StoreError::Kind::InvalidId, id));
  // An unfinished earlier operation has to be settled first, since this install is about to need a
  // journal of its own. The error names the journal's path.
  if (auto clear = ensure_no_pending_store_recovery(data_dir); !clear)
    co_return std::unexpected(StoreError::io("install a plugin", config::store_journal_path(data_dir), clear.error()));
  // Tested before the refresh and the download, so no work is spent on an install that could not
  // be swapped in.
  if (!host)
    co_return std::unexpected(
        StoreError::replace("cannot replace plugin " + text::quote_escaped(id) + " while the plugin supervisor is shutting down"));
  // Comes before the lookup so that the listing, its version and any block are read from the
  // refreshed catalog.
  if (auto fresh = co_await refresh_before_install(client); !fresh) co_return std::unexpected(std::move(fresh.error()));

  auto listed = look_up_plugin_listing(*client, id, request.expected_version);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  const PluginEntry& listing = listed->entry;
  // Yields two layers: the outer one fails when the install is refused, the inner one is empty
  // when there is no earlier receipt. Hence the later tests of `*previous` after this check has
  // passed.
  auto previous = co_await blocking_work(*client, [&] {
    return check_install_preconditions(*client, listing, listed->block_reason, request.confirm_modified);
  });
  if (!previous) co_return std::unexpected(std::move(previous.error()));

  const fs::path staging = store_staging_dir(data_dir);
  const fs::path extract_dir = staging / id;
  const fs::path archive_file = staging / (id + ".zip");
  if (auto prepared = co_await blocking_work(*client, [&] { return prepare_install_staging(extract_dir, archive_file); });
      !prepared)
    co_return std::unexpected(std::move(prepared.error()));

  // The archive is deleted straight after this, whatever the result. The unpacked folder is
  // removed only on a refusal, because on success it is the very folder the swap moves into place.
  auto digest = co_await fetch_and_prove(*client, progress, listing, archive_file, extract_dir);
  ::unlink(archive_file.c_str());
  if (!digest) {
    (void)plugins::remove_tree(extract_dir);
    co_return std::unexpected(std::move(digest.error()));
  }

  report_install_progress(*client, progress, id, InstallPhase::installing);
  const fs::path installed = data_dir / "plugins" / id;
  const fs::path backup = store_backups_dir(data_dir, id);
  Journal journal;
  journal.id = id;
  // Read from the disk before the swap moves the folder, and kept apart from the receipt. If the
  // user deleted the folder but the receipt remains, had_previous is false while previous_receipt
  // is set; the outcome then names a replaced version but no backup.
  journal.had_previous = names_directory(installed);
  // Prepared in full before the swap, so the journal already carries what a finished install
  // should record. deactivated_by_store is carried over from the earlier receipt, so an update
  // does not lose that mark; a first install gets false.
  journal.receipt = PluginReceipt{.repo_id = listing.meta.repo.id,
                                  .name_with_owner = listing.meta.repo.name_with_owner,
                                  .path = listing.meta.path,
                                  .version = listing.meta.version,
                                  .commit = listing.source.commit,
                                  .tree_oid = listing.source.tree_oid,
                                  .installed_digest = *digest,
                                  .installed_at = install_time(),
                                  .blocked = std::nullopt,
                                  .deactivated_by_store = *previous && (*previous)->deactivated_by_store};
  // Keeps the old receipt beside the new one, so that a rollback can put it back along with the
  // old folder.
  journal.previous_receipt = *previous;

  // Named first: g++ 12 destroys the owning arguments of an awaited temporary twice.
  auto starting = swap_and_start(
      *client, *host, journal, extract_dir, backup,
      [&] { report_install_progress(*client, progress, id, InstallPhase::starting); },
      {.log_target = install_log_target,
       .start_refused = "explicit start after the swap was refused",
       .rollback_failed = "rollback could not finish; preserve the journal and backups, resolve the error and restart plivor",
       .no_reason = no_reason_reported_text});
  // The journal, paths and host are locals or parameters of this coroutine and stay alive until
  // this await ends.
  auto status = co_await std::move(starting);
  // On failure the `done` phase is skipped, and the destructor of `ending` clears the progress and
  // tells the windows.
  if (!status) co_return std::unexpected(std::move(status.error()));

  report_install_progress(*client, progress, id, InstallPhase::done);
  if (*previous) {
    log::info(install_log_target, "installed from the Community Store",
              {{"plugin", id}, {"version", listing.meta.version}, {"replaced", (*previous)->version}});
  } else {
    log::info(install_log_target, "installed from the Community Store", {{"plugin", id}, {"version", listing.meta.version}});
  }
  // Announced here rather than left to the destructor, so the windows hear of the install before
  // the outcome goes back to the caller.
  ending.announce();
  InstallOutcome outcome;
  outcome.id = id;
  outcome.version = listing.meta.version;
  if (*previous) outcome.replaced_version = (*previous)->version;
  // Success means the swap held, not that the plugin is running well: its status, any error text
  // and whether the status settled in time are passed on for the caller to judge.
  outcome.status = status->status;
  outcome.error = status->error;
  outcome.settled = status->settled;
  // The backup path is given only when a folder was there to move; after a first install it would
  // point at nothing.
  if (journal.had_previous) outcome.backup = backup.string();
  co_return outcome;
}

}  // namespace plivor::store
