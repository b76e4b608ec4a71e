/*
 * Answers the requests a plugin sends to its host: reading and saving settings, subscribing to
 * system data, and running media or audio actions. The dispatcher picks a branch by method name;
 * the branch leaves either a result or an error code with a message, and the single reply is sent
 * at the end. Parameters that a branch uses are checked before the store or a provider is called,
 * and the parsers' error texts go back to the plugin unchanged. The subscription table carries
 * state from one request to the next.
 */
#include "core/plugins/rpc/host_methods.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/plugins/rpc/events.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. For "é" (C3
// A9), C3 is counted and A9 is not, which gives 1.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Expects an object. It refuses extra members but not missing ones, so callers check the required
// members themselves.
bool only_members(const json& params, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : params.items())
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) return false;
  return true;
}

}  // namespace

// The position of a name in provider_kind_texts becomes the enumerator's value, so the table and
// the enum must keep the same order. The match is exact, including case.
std::optional<ProviderKind> parse_provider_kind(std::string_view name) {
  for (std::size_t i = 0; i < provider_kind_texts.size(); ++i)
    if (provider_kind_texts[i] == name) return static_cast<ProviderKind>(i);
  return std::nullopt;
}

std::string_view provider_kind_name(ProviderKind kind) { return provider_kind_texts[static_cast<std::size_t>(kind)]; }

// Missing params or a missing member give 0, which the dispatcher replaces with the default for
// the kind. A member that is present must be valid: 250 passes, while 100, null and the
// floating-point 250.0 are refused.
std::expected<std::uint64_t, std::string> parse_interval_ms(const json& params) {
  if (!params.is_object()) return 0;
  auto it = params.find("intervalMs");
  if (it == params.end()) return 0;
  if (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
    auto n = it->get<std::uint64_t>();
    if (n == 0 || (n >= 250 && n <= 3600000)) return n;
  }
  return std::unexpected(
      std::string("provider.subscribe intervalMs must be 0 (the provider default) or an integer from 250 to 3600000"));
}

// The kind is checked first because it decides which other members are allowed. The first rule
// broken supplies the error text.
std::expected<ProviderAction, std::string> handle_provider_action(const json& params) {
  auto fail = [](const char* text) { return std::unexpected(std::string(text)); };
  if (!params.is_object() || params.empty()) return fail("provider.action kind must be \"media\" or \"audio\"");
  auto kind = params.find("kind");
  if (kind == params.end() || !kind->is_string() || (*kind != "media" && *kind != "audio"))
    return fail("provider.action kind must be \"media\" or \"audio\"");
  auto action = params.find("action");
  if (*kind == "media") {
    if (!only_members(params, {"kind", "action", "sessionId"}))
      return fail("provider.action accepts only kind, action, and optional sessionId");
    // The index found here is cast to MediaAction, so the order must match that enum.
    static constexpr std::array<std::string_view, 5> actions = {"play", "pause", "playPause", "next", "previous"};
    std::optional<MediaAction> a;
    if (action != params.end() && action->is_string())
      for (std::size_t i = 0; i < actions.size(); ++i)
        if (actions[i] == action->get_ref<const std::string&>()) a = static_cast<MediaAction>(i);
    if (!a) return fail("provider.action action must be play, pause, playPause, next, or previous");
    MediaRequest request{*a, std::nullopt};
    // A null sessionId counts as absent and leaves session_id unset, whereas an empty string is an
    // error.
    if (auto sid = params.find("sessionId"); sid != params.end() && !sid->is_null()) {
      if (!sid->is_string()) return fail("provider.action sessionId must be a string or null");
      const auto& s = sid->get_ref<const std::string&>();
      // The limit is in characters, not bytes: 512 two-byte characters take 1024 bytes and still
      // pass.
      if (s.empty() || scalar_count(s) > 512)
        return fail("provider.action sessionId must be a non-empty string up to 512 characters");
      request.session_id = s;
    }
    return request;
  }
  if (action == params.end() || !action->is_string() || (*action != "setVolume" && *action != "setMuted"))
    return fail("audio action must be setVolume or setMuted");
  if (*action == "setVolume") {
    if (!only_members(params, {"kind", "action", "volumePercent"}))
      return fail("audio setVolume accepts only kind, action, and volumePercent");
    auto v = params.find("volumePercent");
    // An unsigned value too large for int64 turns negative when read this way and fails the lower
    // bound: 18446744073709551615 reads as -1. The range check also makes the later cast to uint8
    // lossless.
    if (v == params.end() || !(v->is_number_unsigned() || v->is_number_integer()) || v->get<std::int64_t>() < 0 ||
        v->get<std::int64_t>() > 100)
      return fail("audio setVolume volumePercent must be an integer from 0 to 100");
    return AudioAction{SetVolume{static_cast<std::uint8_t>(v->get<std::int64_t>())}};
  }
  if (!only_members(params, {"kind", "action", "muted"})) return fail("audio setMuted accepts only kind, action, and muted");
  auto m = params.find("muted");
  if (m == params.end() || !m->is_boolean()) return fail("audio setMuted muted must be a boolean");
  return AudioAction{SetMuted{m->get<bool>()}};
}

// Without a store, reading yields empty settings, while settings.set reports an error.
json plugin_settings_value(const HostContext& context) {
  if (!context.settings) return json::object();
  return context.settings->plugin_settings(context.plugin_id);
}

void report_plugin_diagnostic(const HostContext& context, std::string_view text) {
  if (context.diagnostics) context.diagnostics->report(context.plugin_id, text);
}

// The context, client and subscription table are held by reference across suspensions, so they
// must outlive the coroutine. The id, method and params are its own copies.
asio::awaitable<void> dispatch_plugin_request(const HostContext& context, const RpcClient& client,
                                              SubscriptionTable& subscriptions, json id, std::string method,
                                              json params) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<json> result;
  std::int64_t code = 0;
  std::string message;
  auto fail = [&](std::int64_t c, std::string m) {
    code = c;
    message = std::move(m);
  };

  if (method == "settings.get") {
    result = json{{"settings", plugin_settings_value(context)}};
  } else if (method == "settings.set") {
    auto settings = params.is_object() ? params.find("settings") : params.end();
    // The object test comes first, so the iterator is dereferenced only when it points at a real
    // member.
    if (!params.is_object() || settings == params.end() || !settings->is_object()) {
      fail(-32602, "settings.set requires \"settings\" to be a JSON object");
    } else if (!context.settings) {
      fail(-32603, "saving settings failed: configuration is not available");
    } else if (auto saved = context.settings->set_plugin_settings(context.plugin_id, *settings); !saved) {
      fail(-32603, "saving settings failed: " + saved.error());
    } else {
      result = json::object();
    }
  } else if (method == "provider.subscribe") {
    // Stays unset for a missing, non-string or unknown kind alike, so all three get the same
    // message.
    std::optional<ProviderKind> kind;
    if (params.is_object())
      if (auto k = params.find("kind"); k != params.end() && k->is_string()) kind = parse_provider_kind(k->get<std::string>());
    auto interval = parse_interval_ms(params);
    if (!kind) {
      fail(-32602, "unknown provider kind; expected one of: cpu, memory, disk, network, battery, media, audio");
    } else if (!interval) {
      fail(-32602, interval.error());
    } else if (subscriptions.forwarding.contains(*kind)) {
      // A repeated kind is refused and the existing subscription stays as it was; its interval is
      // not changed.
      fail(-32602, "provider kind is already subscribed; subscribe once per kind");
    } else if (!context.providers) {
      fail(-32000, "system data providers are not available");
    } else {
      // An interval of 0 selects the default for this kind; another value, such as 1000, is used
      // as given.
      const std::uint64_t effective = *interval ? *interval : default_interval_ms[static_cast<std::size_t>(*kind)];
      // The right side is evaluated first, so if subscribe throws, no entry is left behind to
      // block a later attempt.
      subscriptions.forwarding[*kind] = context.providers->subscribe(*kind, effective, client);
      result = json::object();
    }
  } else if (method == "provider.action") {
    auto action = handle_provider_action(params);
    if (!action) {
      // A refused action is also reported as a diagnostic, besides the error reply to the plugin.
      report_plugin_diagnostic(context, "provider.action was not run: " + action.error());
      fail(-32602, action.error());
    } else if (!context.providers) {
      fail(-32000, "system data providers are not available");
    } else {
      const bool media = std::holds_alternative<MediaRequest>(*action);
      std::expected<void, std::string> done;
      if (media) {
        auto request = std::get<MediaRequest>(*action);
        // The outer layer of the outcome tells whether the deadline passed, and the inner one
        // holds the provider's own success or error. Both are folded into `done`, so a timeout is
        // logged and answered like any other failed action.
        auto outcome = co_await runtime::with_timeout(
            *context.clock, std::chrono::duration_cast<runtime::Clock::duration>(context.media_deadline),
            context.providers->media_action(std::move(request)));
        if (outcome) done = std::move(*outcome);
        else done = std::unexpected(std::string("the media provider operation timed out"));
      } else {
        auto audio = std::get<AudioAction>(*action);
        done = co_await context.providers->audio_action(std::move(audio));
      }
      if (done) {
        result = json::object();
      } else {
        emit_event(EventLevel::warn, handlers_target, "provider action failed",
                   {{"plugin", context.plugin_id}, {"error", done.error()}});
        fail(-32000, std::string(media ? "media action failed: " : "audio action failed: ") + done.error());
      }
    }
  } else {
    fail(-32601, "unknown method \"" + method + "\"");
  }

  // An empty object still counts as a result, so success is told by the optional being set, not by
  // its content.
  if (result) {
    json value = std::move(*result);
    co_await client.respond(std::move(id), std::move(value));
  } else {
    co_await client.respond_error(std::move(id), code, std::move(message));
  }
}

}  // namespace plivor::plugins
