// The requests a plugin may send to the host: settings.get, settings.set, provider.subscribe
// and provider.action. Each gets exactly one answer. Runs on the session's task, one request
// at a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/malformed_input.hpp"
#include "core/plugins/rpc/rpc_client.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::plugins {

enum class ProviderKind { cpu, memory, disk, network, battery, media, audio };
// Their protocol names, in the enumeration's order.
inline constexpr std::array<std::string_view, 7> provider_kind_texts = {"cpu", "memory", "disk", "network", "battery", "media", "audio"};
inline constexpr std::uint64_t default_interval_ms[] = {2000, 2000, 30000, 2000, 5000, 1000, 500};

std::optional<ProviderKind> parse_provider_kind(std::string_view name);
std::string_view provider_kind_name(ProviderKind kind);
// The interval of provider.subscribe params: 0 for the provider default, or 250..3600000.
std::expected<std::uint64_t, std::string> parse_interval_ms(const nlohmann::json& params);

enum class MediaAction { play, pause, play_pause, next, previous };
struct MediaRequest {
  MediaAction action;
  std::optional<std::string> session_id;
};
struct SetVolume {
  std::uint8_t percent;
};
struct SetMuted {
  bool muted;
};
using AudioAction = std::variant<SetVolume, SetMuted>;
using ProviderAction = std::variant<MediaRequest, AudioAction>;
std::expected<ProviderAction, std::string> handle_provider_action(const nlohmann::json& params);

// The configuration as host methods see it; the program backs it with the configuration
// watcher, whose update validates, writes config.json and broadcasts under its state lock.
class PluginSettingsStore {
 public:
  virtual ~PluginSettingsStore() = default;
  // The stored `plugins.<id>` value, or an empty object.
  virtual nlohmann::json plugin_settings(std::string_view plugin_id) = 0;
  // Replaces `plugins.<id>` whole; nothing is written when nothing changes. The error is the
  // configuration error's display text.
  virtual std::expected<void, std::string> set_plugin_settings(std::string_view plugin_id, nlohmann::json value) = 0;
};

// The system data providers as host methods see them.
class ProviderHub {
 public:
  virtual ~ProviderHub() = default;
  // Joins (or starts) the sampler of (kind, interval) and starts forwarding `provider.data` to
  // the plugin through `client`; the result stops that forwarding.
  virtual std::function<void()> subscribe(ProviderKind kind, std::uint64_t interval_ms, RpcClient client) = 0;
  // Media: the worker's error text on failure. Audio: likewise.
  virtual boost::asio::awaitable<std::expected<void, std::string>> media_action(MediaRequest request) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> audio_action(AudioAction action) = 0;
};

// One forwarding task per kind for the whole run; the launch stops them when the run ends.
struct SubscriptionTable {
  std::map<ProviderKind, std::function<void()>> forwarding;
  ~SubscriptionTable() {
    for (auto& [kind, stop] : forwarding)
      if (stop) stop();
  }
};

struct HostContext {
  std::string plugin_id;
  MalformedInputLog* diagnostics = nullptr;
  PluginSettingsStore* settings = nullptr;
  ProviderHub* providers = nullptr;
  std::chrono::nanoseconds media_deadline = std::chrono::seconds(8);
  runtime::Clock* clock = &runtime::system_clock();  // times the media deadline
};

nlohmann::json plugin_settings_value(const HostContext& context);
void report_plugin_diagnostic(const HostContext& context, std::string_view text);

boost::asio::awaitable<void> dispatch_plugin_request(const HostContext& context, const RpcClient& client,
                                                     SubscriptionTable& subscriptions, nlohmann::json id,
                                                     std::string method, nlohmann::json params);

}  // namespace plivor::plugins
