// What a store plugin install needs of the plugin supervisor: a status subscription made before
// the swap, the swap itself (which starts nothing), the one start after the journal is gone, the
// status the supervisor holds now, the wait for a settled status, and the removal of a failed
// fresh install. The supervisor's adapter is the one the program uses; tests put their own in.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/runtime/plugin_events.hpp"
#include "core/plugins/supervisor/status.hpp"
#include "core/store/store_error.hpp"

namespace plivor::plugins {
class PluginSupervisor;
}

namespace plivor::store {

inline constexpr std::chrono::seconds install_status_wait{15};

class InstallHost {
 public:
  virtual ~InstallHost() = default;

  virtual plugins::StatusWaiter watch(const std::string& plugin_id) = 0;
  // Stops the plugin, moves `plugins/<id>` to `backup` and `staged` into its place; StoreError
  // Replace with the swap's text.
  virtual boost::asio::awaitable<std::expected<void, StoreError>> swap(const std::string& plugin_id,
                                                                       std::filesystem::path staged,
                                                                       std::filesystem::path backup) = 0;
  // Starts the plugin from its folder; the refusal's text.
  virtual boost::asio::awaitable<std::expected<void, std::string>> start(const std::string& plugin_id) = 0;
  // The status the supervisor holds for the id, `starting` when it knows none.
  virtual plugins::PluginStatus status_now(const std::string& plugin_id) = 0;
  virtual boost::asio::awaitable<plugins::StatusOutcome> await_status(plugins::StatusWaiter waiter,
                                                                      plugins::PluginStatus known) = 0;
  // Removes the plugin for good; the removal error's text.
  virtual boost::asio::awaitable<std::expected<void, std::string>> remove(const std::string& plugin_id) = 0;
};

// The adapter over the program's supervisor (none without one); the status wait lasts `wait`.
std::shared_ptr<InstallHost> supervisor_install_host(std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                                     std::chrono::nanoseconds wait = install_status_wait);

}  // namespace plivor::store
