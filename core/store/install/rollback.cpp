/*
 * Carries a staged plugin through its swap and single start, and puts the old state back when that
 * start fails. swap_and_start holds the journal from before the swap until the receipt is saved,
 * then hands over to start_or_roll_back, which waits for the status. On a settled failure that
 * calls rollback_failed_install, which opens a second journal of its own for an update. The
 * journal is passed by reference through all three coroutines, so the caller must keep it alive
 * until the awaited result is in.
 */
#include "core/store/install/rollback.hpp"

#include <system_error>

#include "core/logging/log.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/store/install/listing_checks.hpp"

namespace plivor::store {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;

asio::awaitable<std::expected<void, StoreError>> rollback_failed_install(StoreClient& client, InstallHost& host,
                                                                         const Journal& journal, fs::path backup) {
  const std::string& id = journal.id;
  // A fresh install has no backup to swap in, so no journal is written: the plugin is removed
  // through the host and its receipt dropped. If the removal fails, the receipt is left as it was.
  if (!journal.had_previous) {
    if (auto removed = co_await host.remove(id); !removed)
      co_return std::unexpected(StoreError::io("remove the failed fresh install", client.data_dir / "plugins" / id,
                                               removed.error()));
    co_return co_await save_plugin_receipt(client, id, std::nullopt);
  }

  // swap_and_start has already cleared its journal by now, so this second swap needs a new one
  // before any folder moves.
  if (auto begun = co_await blocking_work(client, [&] { return begin_store_transaction(client.data_dir, journal); }); !begun)
    co_return std::unexpected(std::move(begun.error()));
  const fs::path failed = store_staging_dir(client.data_dir) / (id + ".failed");
  // The same swap as an install with the roles turned: the backup is what gets staged, and the
  // failed code goes where a backup would. For id "x" it ends up in store/staging/x.failed.
  if (auto restored = co_await host.swap(id, std::move(backup), failed); !restored)
    co_return std::unexpected(std::move(restored.error()));
  if (auto saved = co_await save_plugin_receipt(client, id, journal.previous_receipt); !saved)
    co_return std::unexpected(std::move(saved.error()));
  // Cleared only after both folder and receipt are back to the previous version. An early return
  // above leaves the journal on disk.
  if (auto cleared = clear_install_journal(client.data_dir); !cleared) co_return std::unexpected(std::move(cleared.error()));

  // The previous version is already in place here, so trouble deleting the parked code is logged
  // and does not fail the rollback.
  auto removed = co_await blocking_work(client, [&]() -> std::error_code {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(failed, ec))) return ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
    return plugins::remove_tree(failed);
  });
  if (removed)
    log::warn(rollback_log_target,
              "rollback succeeded but failed plugin code remains in staging; it will be cleaned at next startup",
              {{"error", plugins::os_error_text(removed)}, {"path", failed}});
  // The restored version starts only now that no journal names it.
  if (auto started = co_await host.start(id); !started)
    log::debug(rollback_log_target, "start of the restored version was refused", {{"plugin", id}, {"error", started.error()}});
  log::warn(rollback_log_target, "the new version failed to start; restored the previous one", {{"plugin", id}});
  co_return std::expected<void, StoreError>{};
}

namespace {

// `waiter` was subscribed before the swap.
asio::awaitable<std::expected<plugins::StatusOutcome, StoreError>> start_or_roll_back(
    StoreClient& client, InstallHost& host, plugins::StatusWaiter waiter, const Journal& journal, fs::path backup,
    StartTexts texts) {
  const std::string& id = journal.id;
  // Nothing started the new code inside the journal window; it starts here, once.
  if (auto started = co_await host.start(id); !started)
    log::debug(texts.log_target, texts.start_refused, {{"plugin", id}, {"error", started.error()}});
  // The waiter must predate the start: a plugin may report its status before this line is reached,
  // and a later subscription would miss it.
  auto status = co_await host.await_status(std::move(waiter), host.status_now(id));
  if (!status.settled) {
    // The status held before the wait may still be the replaced instance's.
    status.status = plugins::PluginStatus::starting;
    status.error.reset();
  }
  // An unsettled wait was set to `starting` above, so a `failed` seen here was reported during the
  // wait and not left over from the replaced instance.
  if (status.status != plugins::PluginStatus::failed) co_return status;

  const std::string reason = status.error.value_or(std::string(texts.no_reason));
  auto rolled = co_await rollback_failed_install(client, host, journal, std::move(backup));
  if (!rolled) log::error(texts.log_target, texts.rollback_failed, {{"plugin", id}, {"error", rolled.error().text()}});
  // Sent whether or not the rollback worked, because the swap has changed the installed plugin
  // either way. `rolled_back` in the error tells the caller which case it is.
  broadcast_store_change(client, StoreChangeReason::install);
  StoreError e = StoreError::of(StoreError::Kind::StartFailed, id);
  e.reason = reason;
  e.rolled_back = rolled.has_value();
  co_return std::unexpected(std::move(e));
}

}  // namespace

asio::awaitable<std::expected<plugins::StatusOutcome, StoreError>> swap_and_start(
    StoreClient& client, InstallHost& host, const Journal& journal, fs::path staged, fs::path backup,
    std::function<void()> starting, StartTexts texts) {
  const std::string& id = journal.id;
  const fs::path& data_dir = client.data_dir;
  if (auto begun = co_await blocking_work(client, [&] { return begin_store_transaction(data_dir, journal); }); !begun)
    co_return std::unexpected(std::move(begun.error()));
  // Subscribed before the swap so that no report of the new instance can fall between its start
  // and the wait.
  auto waiter = host.watch(id);
  // A failed swap or receipt save returns with the journal still on disk, and nothing is started.
  if (auto swapped = co_await host.swap(id, staged, backup); !swapped)
    co_return std::unexpected(std::move(swapped.error()));
  if (auto saved = co_await save_plugin_receipt(client, id, journal.receipt); !saved)
    co_return std::unexpected(std::move(saved.error()));
  if (auto cleared = clear_install_journal(data_dir); !cleared) co_return std::unexpected(std::move(cleared.error()));

  // Called without a check, so it must hold a function; an empty std::function throws here, after
  // the journal is gone and before the start.
  starting();
  // Named first: g++ 12 destroys the owning arguments of an awaited temporary twice.
  auto started = start_or_roll_back(client, host, std::move(waiter), journal, std::move(backup), texts);
  co_return co_await std::move(started);
}

}  // namespace plivor::store
