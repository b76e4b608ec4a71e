/*
 * Checks the commands and actions a plugin run declares, keeps the live runs in a registry keyed
 * by plugin id, and calls a declared command through a run's client. Registration stores one copy
 * of the run in the registry and puts another in the returned guard, whose end cancels the stop
 * token and takes the entry out. Registration, lookup and removal share the registry's mutex.
 * Generation numbers tell a run from a later one with the same plugin id. A command call races the
 * client's request against the stop token, so a run that ends also ends the calls waiting on it.
 */
#include "core/plugins/rpc/plugin_commands.hpp"

#include <array>
#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/plugins/manifest/strict_json.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// Takes two shapes, an array of four values in field order or an object with exactly the four
// named keys. Both fill the same pointer table, so the checks after it serve either shape.
std::expected<PluginCommandInfo, std::string> decode_entry(const json& entry) {
  static constexpr std::array<std::string_view, 4> fields = {"name", "description", "inputSchema", "outputSchema"};
  // Points into `entry`; null marks a field not seen yet.
  std::array<const json*, 4> values{};
  if (entry.is_array()) {
    if (entry.size() != 4)
      return std::unexpected("invalid length " + std::to_string(entry.size()) +
                             ", expected struct PluginCommandInfo with 4 elements");
    for (std::size_t i = 0; i < 4; ++i) values[i] = &entry[i];
  } else if (entry.is_object()) {
    for (const auto& [key, value] : entry.items()) {
      auto it = std::find(fields.begin(), fields.end(), key);
      if (it == fields.end())
        return std::unexpected("unknown field `" + key +
                               "`, expected one of `name`, `description`, `inputSchema`, `outputSchema`");
      // The position in `fields` picks the slot, so `inputSchema` lands in values[2], as in the
      // array form.
      values[static_cast<std::size_t>(it - fields.begin())] = &value;
    }
    // Reports the first gap in field order: an empty object is told that `name` is missing.
    for (std::size_t i = 0; i < 4; ++i)
      if (!values[i]) return std::unexpected("missing field `" + std::string(fields[i]) + "`");
  } else {
    return std::unexpected("invalid type: " + detail::describe_json_value(entry) + ", expected struct PluginCommandInfo");
  }
  // Checks only name and description; the schemas pass as any JSON value until
  // check_command_declaration requires objects.
  for (std::size_t i = 0; i < 2; ++i)
    if (!values[i]->is_string())
      return std::unexpected("invalid type: " + detail::describe_json_value(*values[i]) + ", expected a string");
  return PluginCommandInfo{values[0]->get<std::string>(), values[1]->get<std::string>(), *values[2], *values[3]};
}

// Counts bytes and compares ASCII ranges, so the locale plays no part: 128 bytes pass, 129 do not.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

}  // namespace

json PluginCommandInfo::to_json() const {
  return json{{"name", name}, {"description", description}, {"inputSchema", input_schema}, {"outputSchema", output_schema}};
}

// The first failure ends the check, and nothing is returned for the entries that passed before it.
std::expected<std::vector<PluginCommandInfo>, std::string> check_command_declaration(const json& commands) {
  if (!commands.is_array())
    return std::unexpected("invalid initialize.commands: invalid type: " + detail::describe_json_value(commands) +
                           ", expected a sequence");
  std::vector<PluginCommandInfo> out;
  for (const auto& entry : commands) {
    auto info = decode_entry(entry);
    if (!info) return std::unexpected("invalid initialize.commands: " + info.error());
    out.push_back(std::move(*info));
  }
  // Runs after decoding, so among 65 entries a malformed one is reported before the count is.
  if (out.size() > max_plugin_commands) return std::unexpected(std::string("initialize.commands supports at most 64 commands"));
  std::set<std::string> names;
  for (const auto& c : out) {
    // insert().second is false for a name already seen, so the second of two equal names fails the
    // whole list.
    bool ok = valid_name(c.name) && names.insert(c.name).second && !c.description.empty() &&
              c.description.size() <= 4096 && c.input_schema.is_object() && c.output_schema.is_object();
    if (!ok)
      return std::unexpected(std::string(
          "commands need unique 1\xE2\x80\x93" "128 character names (letters, digits, '.', '_', '-'), a description, and "
          "object schemas"));
  }
  return out;
}

LivePluginGuard::LivePluginGuard(std::string plugin_id, LivePlugin entry, std::shared_ptr<LivePluginRegistry> registry)
    : plugin_id_(std::move(plugin_id)), entry_(std::move(entry)), registry_(std::move(registry)) {}

LivePluginGuard::~LivePluginGuard() {
  // A moved-from guard still has an engaged `entry_`, because moving an optional does not empty
  // it. The null `registry_` is what stops it from cancelling a run that another guard now holds.
  if (!entry_ || !registry_) return;
  entry_->stopped.cancel();
  {
    std::lock_guard lock(registry_->mutex_);
    auto it = registry_->entries_.find(plugin_id_);
    // If run 2 replaced run 1, the guard of run 1 finds generation 2 here and leaves that entry
    // alone.
    if (it != registry_->entries_.end() && it->second.generation == entry_->generation) registry_->entries_.erase(it);
  }
  entry_.reset();
}

// Returns a copy, so the caller can use it without the lock and after the entry is removed;
// `stopped` tells it that the run ended.
std::optional<LivePlugin> LivePluginRegistry::lookup(std::string_view plugin_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(plugin_id));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// All or nothing: one bad tile or name discards the whole declaration. An empty object is valid
// and gives an empty map, which is not the same as none.
std::optional<PluginActionNames> read_action_declaration(const json& actions) {
  if (!actions.is_object() || actions.size() > 64) return std::nullopt;
  PluginActionNames out;
  for (const auto& [tile, names] : actions.items()) {
    if (!names.is_array() || names.size() > 256) return std::nullopt;
    // Creates the key even when the tile's list is empty, so such a tile still counts as listed.
    auto& list = out[tile];
    for (const auto& name : names) {
      if (!name.is_string()) return std::nullopt;
      const auto& text = name.get_ref<const std::string&>();
      if (text.empty() || text.size() > 128) return std::nullopt;
      list.push_back(text);
    }
  }
  return out;
}

LivePluginGuard register_live_plugin(const std::shared_ptr<LivePluginRegistry>& registry, std::string plugin_id,
                                     RpcClient client, std::vector<PluginCommandInfo> commands,
                                     std::optional<PluginActionNames> actions) {
  // The first run gets 1, as 0 is the default of an unregistered LivePlugin. Generations are
  // compared for equality only, never for order.
  const std::uint64_t generation = registry->next_generation_.fetch_add(1) + 1;
  LivePlugin entry{std::move(commands), std::move(client), CancellationToken(), generation, std::move(actions)};
  {
    std::lock_guard lock(registry->mutex_);
    auto it = registry->entries_.find(plugin_id);
    if (it != registry->entries_.end()) {
      // Must come before the assignment, which overwrites the old run's token; afterwards this
      // would cancel the new run.
      it->second.stopped.cancel();
      it->second = entry;
    } else {
      registry->entries_.emplace(plugin_id, entry);
    }
  }
  return LivePluginGuard(std::move(plugin_id), std::move(entry), registry);
}

// `plugin` is held by reference across the wait, so the caller keeps it alive until the call ends.
asio::awaitable<std::expected<json, std::string>> call_plugin_command(const LivePlugin& plugin, std::string name,
                                                                      json arguments, std::chrono::nanoseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  auto found = std::find_if(plugin.commands.begin(), plugin.commands.end(), [&](const auto& c) { return c.name == name; });
  if (found == plugin.commands.end())
    co_return std::unexpected(std::string("unknown command; use plugin_commands to discover supported commands"));
  // Measures the compact serialised form: 524288 bytes pass, 524289 are refused, and nothing has
  // been sent yet.
  if (!arguments.is_object() || detail::to_compact(arguments).size() > max_command_argument_bytes)
    co_return std::unexpected(std::string("command arguments must be an object of at most 512 KiB"));
  json params = json{{"arguments", std::move(arguments)}, {"command", std::move(name)}};
  std::string method = "command.call";
  auto outcome = co_await (plugin.client.request(std::move(method), std::move(params), timeout) || plugin.stopped.wait());
  // Index 1 means the stop token won and the request was cancelled. Its line may already have
  // reached the plugin, hence the unknown outcome.
  if (outcome.index() == 1)
    co_return std::unexpected(std::string("plugin stopped during command; outcome unknown, query state before retrying"));
  auto result = std::get<0>(std::move(outcome));
  if (!result) co_return std::unexpected(result.error().text());
  co_return std::move(*result);
}

}  // namespace plivor::plugins
