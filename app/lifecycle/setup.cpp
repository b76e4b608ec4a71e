/*
 * Brings up the plugin side of the application in a fixed order and gathers the results in one
 * PluginServices. Bundled plugins are seeded and the data folder is tidied first, then the
 * configuration owner starts, then the supervisor, and the store client last because it takes both
 * of them. Failures while seeding or recovering the store are logged and passed over. A
 * configuration, endpoint or store failure ends the call, and once the supervisor runs such an
 * exit goes through `fail`, which shuts it down.
 */
#include "app/lifecycle/setup.hpp"

#include <cstdlib>

#include "app/lifecycle/store_setup.hpp"
#include "core/i18n/locale.hpp"
#include "core/legal/acceptance.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/supervisor/leftovers.hpp"
#include "core/plugins/supervisor/seed.hpp"
#include "core/store/recovery.hpp"
#include "core/theme_store/theme_file_store.hpp"

namespace plivor::app::lifecycle {

namespace {

// An interrupted store install is finished or undone before any plugin runs. A failure only
// keeps the store blocked (its journal stays); start-up goes on.
void recover_store(const std::filesystem::path& data_dir) {
  // The outer result is the failure, the inner optional the plugin whose install was replayed; an
  // empty optional means there is nothing to report.
  auto recovered = store::recover_store_transaction(data_dir);
  if (!recovered) {
    logging::error(setup_target,
                   "store recovery is pending; plugin data, backups and journal are retained; resolve the error and restart plivor",
                   {{"error", recovered.error().text()}});
  } else if (*recovered) {
    logging::info(setup_target, "replayed the store's install journal", {{"plugin_id", **recovered}});
  }
}

// The ids come from listing the bundled folder, not from the seeding result, so a failed seeding
// still returns them. Without a resource folder the set is empty, and the store client is later
// given that empty set.
std::set<std::string> seed_builtin(const SetupInputs& inputs) {
  if (!inputs.resource_dir) {
    logging::warn(setup_target, "could not resolve bundled plugin resources; base plugins were not seeded",
                  {{"error", "the resource folder is unknown"}});
    return {};
  }
  const auto builtin_dir = *inputs.resource_dir / "plugins";
  auto ids = builtin_plugin_ids(builtin_dir);
  if (auto seeded = plugins::seed_builtin_plugins(builtin_dir, inputs.data_dir); !seeded)
    logging::error(setup_target, "failed to seed bundled plugins; user-installed plugins will still load",
                   {{"error", seeded.error().message()}, {"path", builtin_dir}});
  return ids;
}

}  // namespace

std::expected<PluginServices, std::string> setup_plugin_services(const SetupInputs& inputs, runtime::Runtime& runtime) {
  PluginServices out;
  const auto sdk = sdk_folder(std::getenv("PLIVOR_SDK_PATH"), inputs.resource_dir);
  out.builtin_plugin_ids = seed_builtin(inputs);
  // From here to the leftover removal the steps work on the data folder, so they come before the
  // configuration owner and the supervisor, which are handed the same folder.
  themes::sweep_theme_store_temporaries(inputs.data_dir);
  legal::sweep_acceptance_temporaries(inputs.data_dir);
  recover_store(inputs.data_dir);
  (void)plugins::remove_plugin_leftovers(inputs.data_dir, std::nullopt);

  plugins::SupervisorOptions options;
  options.sdk_path = sdk;
  options.uv_override = inputs.uv;
  options.python_install_dir = inputs.data_dir / "tools";
  out.providers = providers::ProviderHub::create(runtime, providers::make_provider_sources());

  // The start-up block: the configuration owner, then the supervisor's scan and starts.
  auto config = config::ConfigWatcher::spawn(inputs.data_dir, {.executor = runtime.executor(), .stop = runtime.token()});
  // A plain return is enough here: the supervisor has not started, so there is nothing to shut
  // down.
  if (!config) return std::unexpected(config.error().message());
  out.config = *config;
  plugins::SupervisorServices services;
  services.providers = out.providers;
  // Before the supervisor starts, so every plugin host holds the sending end.
  auto desktop_requests = plugin_ui::make_desktop_request_queue();
  services.desktop = std::move(desktop_requests.sender);
  // The queue is split: the sender moves into the supervisor's services, while the receiver stays
  // in the result for the caller.
  out.desktop_requests = std::move(desktop_requests.receiver);
  services.load_locale = [](const std::filesystem::path& data_dir, std::string_view language) {
    return i18n::load_locale(data_dir, language);
  };
  services.session_executor = runtime.session_executor();
  out.plugins = plugins::PluginSupervisor::start(runtime.executor(), inputs.data_dir, options, std::move(services), out.config);

  // Start-up ends at a failed store step: no plugin of this start may outlive it.
  auto fail = [&](std::string error) -> std::expected<PluginServices, std::string> {
    // Blocks until the shutdown task has finished. It reads `out.plugins`, so `fail` may be used
    // only after the supervisor has been started.
    runtime.spawn(out.plugins.supervisor->shutdown(out.plugins.tasks)).wait();
    return std::unexpected(std::move(error));
  };
  auto endpoint = store_endpoint(std::getenv("PLIVOR_STORE_ENDPOINT"));
  if (!endpoint) return fail(endpoint.error());
  // Copied before the next statement moves the endpoint into the store step; swapping the two
  // would leave the result with a moved-from URL and host.
  out.store_endpoint = *endpoint;
  auto store = open_store_step(runtime, {.data_dir = inputs.data_dir,
                                         .endpoint = std::move(*endpoint),
                                         .public_key = plivor::store_public_key,
                                         .builtin_plugins = out.builtin_plugin_ids,
                                         .config = out.config,
                                         .supervisor = out.plugins.supervisor,
                                         .plugin_tasks = out.plugins.tasks});
  if (!store) return fail("failed to build plivor: " + store.error());
  out.store = std::move(*store);
  return out;
}

}  // namespace plivor::app::lifecycle
