/*
 * Brings the plugins in line with a changed config: ids added to plugins_deactivated are stopped,
 * ids taken off it are started again, and plugins in the registry are told about changed settings.
 * The reconciler loop waits for a change, then passes it to reconcile_plugin_state together with
 * the config it applied last. A stopped plugin's folder is kept in the supervisor's deactivated
 * records, from which activation later starts it, so an id without a record is left alone.
 */
#include "core/plugins/supervisor/activation.hpp"

#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/json/value.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/supervisor/start_plugin.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace log = plivor::logging;
using namespace asio::experimental::awaitable_operators;

namespace {

std::set<std::string> id_set(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

const nlohmann::json* settings_of(const config::PlivorConfig& config, const std::string& id) {
  auto it = config.plugins.find(id);
  return it == config.plugins.end() ? nullptr : &it->second;
}

struct SettingsItem {
  std::string plugin_id;
  nlohmann::json value;
  ControlSender control;
};

}  // namespace

asio::awaitable<void> deactivate_plugin(SupervisorState& supervisor, std::string plugin_id) {
  auto guard = co_await acquire_lifecycle_guard(supervisor, plugin_id);
  if (!guard) co_return;
  auto entry = remove_registry_entry(supervisor, plugin_id);
  if (!entry) {
    log::debug(activation_target, "deactivated an id that is not running; nothing to stop", {{"plugin", plugin_id}});
    co_return;
  }
  // Both are copied out first because the entry is moved into the stop call.
  const auto folder = entry->folder;
  const auto loaded = entry->loaded;
  log::info(activation_target, "plugin deactivated; stopping its process", {{"plugin", plugin_id}});
  // The removal is published and recorded only after the stop has finished, with the guard still
  // held.
  co_await stop_lifecycle_task(supervisor.clock(), std::move(*entry));
  publish_plugin_removed(supervisor, plugin_id);
  record_deactivated(supervisor, folder, loaded);
}

asio::awaitable<void> activate_plugin(SupervisorState& supervisor, std::string plugin_id) {
  auto guard = co_await acquire_lifecycle_guard(supervisor, plugin_id);
  if (!guard) co_return;
  std::optional<DeactivatedPlugin> record;
  {
    // The record is taken out, so a second activation finds nothing to start. The lock ends with
    // this block and is not held during the start.
    std::lock_guard lock(supervisor.deactivated_mutex);
    if (auto it = supervisor.deactivated.find(plugin_id); it != supervisor.deactivated.end()) {
      record = std::move(it->second);
      supervisor.deactivated.erase(it);
    }
  }
  if (!record) {
    log::debug(activation_target, "activated an id that was not deactivated; nothing to start", {{"plugin", plugin_id}});
    co_return;
  }
  log::info(activation_target, "plugin activated; starting its process", {{"plugin", plugin_id}});
  start_plugin_folder(supervisor, record->folder);
}

asio::awaitable<void> reconcile_plugin_state(SupervisorState& supervisor, const config::PlivorConfig& last,
                                             const config::PlivorConfig& target) {
  if (last.plugins_deactivated != target.plugins_deactivated) {
    const auto before = id_set(last.plugins_deactivated);
    const auto after = id_set(target.plugins_deactivated);
    for (const auto& id : after)
      if (!before.contains(id)) co_await deactivate_plugin(supervisor, id);
    for (const auto& id : before)
      if (!after.contains(id)) co_await activate_plugin(supervisor, id);
  }

  std::vector<SettingsItem> items;
  {
    // Values and control senders are copied under the lock, so that no co_await happens while the
    // mutex is held.
    std::lock_guard lock(supervisor.registry_mutex);
    for (const auto& [id, entry] : supervisor.registry) {
      const auto* old_value = settings_of(last, id);
      const auto* new_value = settings_of(target, id);
      // Without both values the pointers are compared: they are equal only if both are null, so
      // adding or removing a plugin's settings counts as a change. Removed settings are sent as an
      // empty object.
      const bool same = old_value && new_value ? json::strict_equal(*old_value, *new_value) : old_value == new_value;
      if (same) continue;
      items.push_back({id, new_value ? *new_value : nlohmann::json::object(), entry.control});
    }
  }
  for (auto& item : items) {
    log::debug(activation_target, "settings changed on disk; notifying plugin", {{"plugin", item.plugin_id}});
    // Named first: g++ 12 destroys a temporary built inside a co_await expression twice.
    PluginControl message = control::SettingsChanged{std::move(item.value)};
    co_await item.control.send(std::move(message));
  }
}

asio::awaitable<void> run_activation_reconciler(config::PlivorConfig initial, std::shared_ptr<SupervisorState> supervisor,
                                                config::ConfigChannel::Receiver changes) {
  config::PlivorConfig last = std::move(initial);
  for (;;) {
    if (supervisor->shutdown_token.is_cancelled()) co_return;
    auto woken = co_await (supervisor->shutdown_token.wait_unless_cancelled() || changes.recv());
    // Index 0 is the shutdown token, so nothing more is reconciled.
    if (woken.index() == 0) co_return;
    auto next = std::get<1>(std::move(woken));
    config::PlivorConfig target;
    if (next) {
      target = std::move(next->current);
    } else if (std::holds_alternative<runtime::Closed>(next.error())) {
      co_return;
    } else {
      log::warn(activation_target, "config change stream lagged; reconciling plugin state with the latest config",
                {{"skipped", std::get<runtime::Lagged>(next.error()).missed}});
      // Drops the queued changes, since the current config read below replaces them. Another lag
      // report in between just continues the loop.
      for (;;) {
        auto queued = changes.try_recv();
        if (queued) continue;
        if (std::holds_alternative<runtime::Closed>(queued.error())) co_return;
        if (std::holds_alternative<runtime::Empty>(queued.error())) break;
      }
      target = supervisor->config->current_config();
    }
    if (supervisor->shutdown_token.is_cancelled()) co_return;
    co_await reconcile_plugin_state(*supervisor, last, target);
    // Replaced only after the changes were applied, as the next comparison starts from it.
    last = std::move(target);
  }
}

}  // namespace plivor::plugins
