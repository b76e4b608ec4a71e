/*
 * Sorts a plugin's notification by method: log entries go to the log sink, renders are checked and
 * published as a UiEvent, and other methods yield a diagnostic. A render is checked for its member
 * types, then its target, then its declared tile id, and the first failure reports and drops it. A
 * bad ttlMs is milder: it costs a diagnostic, but the render still goes out with a substitute
 * lifetime.
 */
#include "core/plugins/rpc/notifications.hpp"

#include <array>
#include <cstdint>

#include "core/plugins/manifest/strict_json.hpp"

namespace plivor::plugins {

using nlohmann::json;

namespace {

constexpr std::string_view fallback_ttl_text =
    "ui.render received an invalid ttlMs value or a misspelled ttlMs field and used 5000 ms; use exact ttlMs with "
    "null for a sticky popup or an unsigned 32-bit integer for auto-dismiss";
constexpr std::string_view kept_ttl_text =
    "ui.render ignored a misspelled ttlMs field and kept the exact ttlMs value; field names are case-sensitive, so "
    "use ttlMs";

// Compares only ASCII letters and digits, lowercased, so "ttl_ms" and "TTL-MS" both match. The
// exact "ttlMs" matches too, so callers must test for that first.
bool spells_ttlms(std::string_view key) {
  std::string folded;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') folded.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) folded.push_back(c);
  }
  return folded == "ttlms";
}

// is_number_integer is also true for unsigned values, so the unsigned branch comes first. Negative
// numbers, values above 4294967295 and floats such as 5000.0 give nullopt.
std::optional<std::uint32_t> as_u32(const json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

void report(const NotificationContext& context, std::string_view text) {
  if (context.diagnostics) context.diagnostics->report(context.plugin_id, text);
}

}  // namespace

nlohmann::ordered_json UiEvent::to_json() const {
  nlohmann::ordered_json out;
  out["pluginId"] = plugin_id;
  out["tileId"] = tile_id;
  out["target"] = target;
  out["html"] = html;
  // A sticky render carries an explicit null; the key is never left out.
  out["ttlMs"] = ttl_ms ? nlohmann::ordered_json(*ttl_ms) : nlohmann::ordered_json(nullptr);
  return out;
}

// The value under a misspelled key is never used: {"ttl_ms": 3000} gives 5000 and a diagnostic,
// while {"ttlMs": 3000, "ttl_ms": 1} gives 3000 and the milder one. An exact ttlMs of -1 also
// falls back to 5000.
TtlDecision parse_ttl_ms(const json& params) {
  bool misspelled = false;
  const json* exact = nullptr;
  if (params.is_object()) {
    for (const auto& [key, value] : params.items()) {
      if (key == "ttlMs") exact = &value;
      else if (spells_ttlms(key)) misspelled = true;
    }
  }
  if (!exact) {
    if (misspelled) return {5000, std::string(fallback_ttl_text)};
    // With no such field at all, the render is sticky and nothing is reported.
    return {};
  }
  if (exact->is_null()) return {std::nullopt, misspelled ? std::optional<std::string>(kept_ttl_text) : std::nullopt};
  if (auto n = as_u32(*exact))
    return {*n, misspelled ? std::optional<std::string>(kept_ttl_text) : std::nullopt};
  return {5000, std::string(fallback_ttl_text)};
}

std::vector<std::string> collect_declared_tile_ids(const std::vector<PluginTileDef>& tiles) {
  std::vector<std::string> ids;
  for (const auto& t : tiles) ids.push_back(t.id);
  return ids;
}

void handle_plugin_notification(const NotificationContext& context, const PluginLogSink& log, std::string_view method,
                                const json& params) {
  if (method == "log") {
    // Bad log params never drop the entry or raise a diagnostic: an unknown level stays "info" and
    // a message that is no string stays empty.
    std::string level = "info";
    std::string message;
    std::optional<json> fields;
    if (params.is_object()) {
      if (auto it = params.find("level"); it != params.end() && it->is_string()) {
        static constexpr std::array<std::string_view, 4> levels = {"debug", "info", "warn", "error"};
        const auto& s = it->get_ref<const std::string&>();
        if (std::find(levels.begin(), levels.end(), s) != levels.end()) level = s;
      }
      if (auto it = params.find("message"); it != params.end() && it->is_string()) message = it->get<std::string>();
      if (auto it = params.find("fields"); it != params.end()) fields = *it;
    }
    // The fields pointer refers to a local copy, so the sink must not keep it after the call.
    log(level, "log", message, fields ? &*fields : nullptr);
    return;
  }
  if (method != "ui.render") {
    // The method name is part of the text, so each distinct unknown name takes its own slot under
    // the plugin's diagnostic cap.
    report(context, "notification " + detail::quote_escaped(method) +
                        " was ignored; supported plugin notifications are ui.render and log");
    return;
  }
  // Null stands for both a missing member and one of another type. The pointers look into params,
  // and the strings are copied only when the event is built.
  auto text_member = [&](const char* key) -> const std::string* {
    auto it = params.find(key);
    return it != params.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string *tile_id = nullptr, *target = nullptr, *html = nullptr;
  if (params.is_object() && !params.empty()) {
    tile_id = text_member("tileId");
    target = text_member("target");
    html = text_member("html");
  }
  if (!tile_id || !target || !html) {
    report(context,
           "ui.render was ignored: tileId, target, and html must all be strings; use app.render(tile_id, \"tile\" | "
           "\"flyout\" | \"hover\" | \"popup\", html)");
    return;
  }
  if (*target != "tile" && *target != "flyout" && *target != "hover" && *target != "popup") {
    report(context, "ui.render target " + detail::quote_escaped(*target) +
                        " was ignored; use tile, flyout, hover, or popup");
    return;
  }
  const auto ids = collect_declared_tile_ids(context.tiles);
  // Ids must match exactly, including case; a plugin that declares no tiles has every render
  // dropped here.
  if (std::find(ids.begin(), ids.end(), *tile_id) == ids.end()) {
    std::string declared;
    for (const auto& id : ids) declared += (declared.empty() ? "" : ", ") + id;
    report(context, "ui.render dropped: tile " + detail::quote_escaped(*tile_id) +
                        " is not declared in plivor.json (declared: " + declared +
                        "); add it to tiles or render into a declared id");
    return;
  }
  // Read only once the render is accepted, so a dropped render reports one problem, not its ttlMs
  // as well.
  auto ttl = parse_ttl_ms(params);
  if (ttl.diagnostic) report(context, *ttl.diagnostic);
  if (context.publish) context.publish(UiEvent{context.plugin_id, *tile_id, *target, *html, ttl.ttl});
}

}  // namespace plivor::plugins
