/*
 * Installs a picked ZIP in two halves: everything up to the journal only reads, checks and fills
 * the staging folder, and swap_and_start then does the replacement. The install slot is taken
 * first and held to the end, which also keeps the one shared staging folder to a single user.
 * `staged` owns that folder, so an early return cleans it up. The file work goes through
 * blocking_work, while the coroutine itself reports progress and announces the change.
 */
#include "core/store/local/local_install.hpp"
#include "core/text/quote.hpp"

#include "core/config/config_store.hpp"
#include "core/logging/log.hpp"
#include "core/store/install/rollback.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/journal.hpp"
#include "core/store/local/local_zip.hpp"
#include "core/store/receipts.hpp"

namespace plivor::store {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;

namespace {

// The callback may be empty, and calling an empty std::function would throw.
void report(const InstallProgressCallback& progress, const std::string& id, InstallPhase phase) {
  if (progress) progress(InstallProgress{ItemKind::plugin, id, phase, 0, std::nullopt});
}

// What the user confirmed must be what is there now, byte for byte.
bool still_as_confirmed(const LocalInstallRequest& request, const StagedLocalPlugin& staged,
                        const LocalZipInspection& now) {
  // The digests are optionals, so none equals none. A folder that appeared since the inspection
  // (none against a digest), one that was removed and one whose content changed all count as a
  // difference.
  return staged.archive_sha256() == request.archive_sha256 && now.previous_digest == request.previous_digest;
}

}  // namespace

asio::awaitable<std::expected<InstallOutcome, StoreError>> install_local_plugin(StoreClientHandle client,
                                                                               LocalInstallRequest request,
                                                                               InstallProgressCallback progress,
                                                                               std::shared_ptr<InstallHost> host) {
  // This can still leave no host; that case is refused further down, after the archive checks, so
  // a bad or changed ZIP is reported first.
  if (!host) host = supervisor_install_host(client->supervisor);
  // Only tried, so a second install is answered with Busy at once instead of queueing. The slot
  // lives in the coroutine frame until the function returns.
  auto slot = client->install_lock.try_lock();
  if (!slot) co_return std::unexpected(StoreError::of(StoreError::Kind::Busy));
  const fs::path& data_dir = client->data_dir;

  // The archive is read, hashed and unpacked anew; the staging folder goes with `staged`.
  auto preparing = prepare_local_install(client, request.zip);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  StagedLocalPlugin staged(std::move(*prepared));
  const std::string id = staged.manifest().id;
  const std::string version = staged.manifest().version;

  // Looks at the installed folder again and so yields the digest to compare with the confirmed
  // one. Its `previous_version` is used once more in the outcome, when the old folder has already
  // been replaced.
  auto inspected = co_await blocking_work(*client, [&] { return check_local_plugin_compat(*client, staged); });
  if (!inspected) co_return std::unexpected(std::move(inspected.error()));
  if (!still_as_confirmed(request, staged, *inspected))
    co_return std::unexpected(StoreError::local_archive(std::string(local_zip_changed_text)));
  if (!host)
    co_return std::unexpected(
        StoreError::replace("cannot replace plugin " + text::quote_escaped(id) + " while the plugin supervisor is shutting down"));

  const fs::path backup = store_backups_dir(data_dir, id);
  // The copy is the user's own: the journal carries no receipt, so the swap drops the store's.
  Journal journal;
  journal.id = id;
  // The check above made the request's digest equal to the current one, so this also tells whether
  // a folder is installed now.
  journal.had_previous = request.previous_digest.has_value();
  // Fills `journal` by reference. A failure returns before the swap, so a half-filled journal is
  // never passed on.
  auto prepared_journal = co_await blocking_work(*client, [&]() -> std::expected<void, StoreError> {
    auto receipts = read_store_receipts(data_dir);
    if (!receipts)
      return std::unexpected(StoreError::io("read plugin origin", config::store_receipts_path(data_dir), receipts.error()));
    // Stays none when the installed copy has no store receipt, for instance after an earlier local
    // install.
    if (auto found = receipts->plugins.find(id); found != receipts->plugins.end()) journal.previous_receipt = found->second;
    auto digest = digest_plugin_folder(staged.folder());
    if (!digest) return std::unexpected(StoreError::io("verify staged plugin", staged.folder(), digest.error()));
    // With no receipt to carry it, the digest of the new folder has to stand in the journal
    // itself.
    journal.installed_digest = std::move(*digest);
    return {};
  });
  if (!prepared_journal) co_return std::unexpected(std::move(prepared_journal.error()));

  report(progress, id, InstallPhase::installing);
  // Named first: g++ 12 destroys the owning arguments of an awaited temporary twice.
  auto starting = swap_and_start(*client, *host, journal, staged.folder(), backup,
                                 [&] { report(progress, id, InstallPhase::starting); },
                                 {.log_target = local_log_target,
                                  .start_refused = "local install explicit restart refused",
                                  .rollback_failed = "local update recovery failed; preserve the backup and journal",
                                  .no_reason = no_start_reason_text});
  auto status = co_await std::move(starting);
  // On this path neither the done phase is reported nor the change broadcast; the caller learns of
  // the failure from the error alone.
  if (!status) co_return std::unexpected(std::move(status.error()));

  report(progress, id, InstallPhase::done);
  broadcast_store_change(*client, StoreChangeReason::install);
  log::info(local_log_target, "installed local plugin ZIP", {{"plugin", id}, {"version", version}});
  // Success here means the transaction went through; the plugin's own state, with an error if it
  // has one, travels in `status`, `error` and `settled`. The backup path is given only when a
  // folder was replaced.
  co_return InstallOutcome{.id = id,
                           .version = version,
                           .replaced_version = inspected->previous_version,
                           .status = status->status,
                           .error = status->error,
                           .settled = status->settled,
                           .backup = journal.had_previous ? std::optional(backup.string()) : std::nullopt};
}

}  // namespace plivor::store
