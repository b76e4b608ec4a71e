// Commands a plugin declares in its `initialize` answer, the registry of live plugin runs that
// offers them to the rest of the program, and the `command.call` round trip.
// The registry may be used from any thread; its lock covers single map operations only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/rpc_client.hpp"
#include "core/runtime/cancellation_token.hpp"

namespace plivor::plugins {

inline constexpr std::size_t max_plugin_commands = 64;
inline constexpr std::size_t max_command_argument_bytes = 524288;

struct PluginCommandInfo {
  std::string name;
  std::string description;
  nlohmann::json input_schema;
  nlohmann::json output_schema;
  nlohmann::json to_json() const;
};

// Decodes and checks the `commands` list of an `initialize` result; the error is the text that
// ends the session.
std::expected<std::vector<PluginCommandInfo>, std::string> check_command_declaration(const nlohmann::json& commands);

// One-way cancelled state that any number of tasks can wait for.
// Cancelled when the plugin's run ends; shared by every waiting command call.
using CancellationToken = runtime::CancellationToken;

// The action names a run said each tile handles (`actions` of its `initialize` answer); a tile
// it does not list takes any action, and a run that sent none is not checked at all.
using PluginActionNames = std::map<std::string, std::vector<std::string>, std::less<>>;

// The `actions` member as sent, or none when it is absent or not an object of string lists
// within the bounds (at most 64 tiles of at most 256 names of 1 to 128 bytes).
std::optional<PluginActionNames> read_action_declaration(const nlohmann::json& actions);

struct LivePlugin {
  std::vector<PluginCommandInfo> commands;
  RpcClient client;
  CancellationToken stopped;
  std::uint64_t generation = 0;
  std::optional<PluginActionNames> actions = std::nullopt;
};

class LivePluginRegistry;

// Held by the session for as long as its run is registered; its end removes the entry unless a
// newer run of the same plugin replaced it.
class LivePluginGuard {
 public:
  LivePluginGuard(std::string plugin_id, LivePlugin entry, std::shared_ptr<LivePluginRegistry> registry);
  LivePluginGuard(LivePluginGuard&&) = default;
  LivePluginGuard& operator=(LivePluginGuard&&) = delete;
  ~LivePluginGuard();
  const LivePlugin& entry() const { return *entry_; }

 private:
  std::string plugin_id_;
  std::optional<LivePlugin> entry_;
  std::shared_ptr<LivePluginRegistry> registry_;
};

class LivePluginRegistry : public std::enable_shared_from_this<LivePluginRegistry> {
 public:
  std::optional<LivePlugin> lookup(std::string_view plugin_id) const;

 private:
  friend LivePluginGuard register_live_plugin(const std::shared_ptr<LivePluginRegistry>&, std::string, RpcClient,
                                              std::vector<PluginCommandInfo>, std::optional<PluginActionNames>);
  friend class LivePluginGuard;
  std::atomic<std::uint64_t> next_generation_{0};
  mutable std::mutex mutex_;
  std::unordered_map<std::string, LivePlugin> entries_;
};

LivePluginGuard register_live_plugin(const std::shared_ptr<LivePluginRegistry>& registry, std::string plugin_id,
                                     RpcClient client, std::vector<PluginCommandInfo> commands,
                                     std::optional<PluginActionNames> actions = std::nullopt);

// Sends `command.call` (10 s) unless the name or the arguments are refused, and gives up with
// its own text when the run ends first.
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> call_plugin_command(
    const LivePlugin& plugin, std::string name, nlohmann::json arguments,
    std::chrono::nanoseconds timeout = std::chrono::seconds(10));

}  // namespace plivor::plugins
