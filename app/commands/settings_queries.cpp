/*
 * Answers the settings window's read-only questions and moves the focus to the calling window.
 * Each query takes the state from the call, passes a failed lookup on as the command's error and
 * builds its JSON from the current configuration and the data folder. The focus command needs no
 * state, but works only on the main thread.
 */
#include "app/commands/settings_queries.hpp"

#include <algorithm>
#include <system_error>

#include "app/host/main_thread.hpp"
#include "app/tray/bar_window.hpp"
#include "core/config/config_json.hpp"
#include "core/json/codec.hpp"
#include "core/text/utf8.hpp"
#include "core/theme_store/theme_list.hpp"

namespace plivor::app::commands {

using nlohmann::ordered_json;

namespace {

// The stem of a name whose extension (after the last ".", a leading "." not counting) is "json".
std::optional<std::string> json_stem(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // "de.json" gives "de" and "a.b.json" gives "a.b", while ".json" (dot at 0), "json" (no dot) and
  // "de.json.bak" (last extension "bak") give nothing.
  if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "json") != 0)
    return std::nullopt;
  return name.substr(0, dot);
}

CommandResult focus_bar(const CallContext& call) {
  // The calling window's toplevel lives on the main thread; elsewhere (a run without windows)
  // there is none to focus.
  if (!host::on_main_thread()) return std::unexpected("window `" + call.window + "` is missing");
  auto focused = tray::focus_toplevel(call.window);
  if (!focused) return std::unexpected(focused.error());
  return ordered_json();
}

CommandResult get_system_settings(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  return system_settings(**state);
}

CommandResult get_audio_settings(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  // The text is parsed back into ordered JSON, so the answer keeps the serializer's member names
  // and order.
  return ordered_json::parse(config::serialize_audio_config((*state)->current_config().audio));
}

CommandResult list_themes(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  return themes::theme_infos_to_json(themes::list_theme_infos((*state)->data_dir, (*state)->current_config()));
}

}  // namespace

std::vector<std::string> offered_languages(const std::filesystem::path& locales_dir) {
  std::vector<std::string> out = {"de", "en"};
  std::error_code ec;
  // The error_code overloads keep a failing folder from throwing. A failure part way ends the
  // loop, and the names found so far stay.
  for (std::filesystem::directory_iterator it(locales_dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto stem = json_stem(it->path().filename().string());
    if (stem && text::is_valid_utf8(*stem)) out.push_back(std::move(*stem));
  }
  // `unique` drops only neighbours that are equal, so the sort must come first: de, en, fr, de
  // becomes de, de, en, fr and then de, en, fr.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

ordered_json system_settings(const AppState& state) {
  // One snapshot serves the whole answer, so the `mcp` and `rendering` members cannot come from
  // two different configurations.
  const config::PlivorConfig config = state.current_config();
  ordered_json out;
  out["updateChannel"] = "app";
  out["languages"] = offered_languages(state.data_dir / "locales");
  out["mcp"] = {{"enabled", config.mcp.enabled}, {"port", config.mcp.port}, {"serving", state.mcp_serving.load()}};
  out["updatedFrom"] = state.updated_from ? ordered_json(*state.updated_from) : ordered_json();
  if (state.rendering) {
    ordered_json rendering;
    // `mode` is the configured value now, the other two come from the start-up report; after a
    // change of the setting during the run the two modes can differ.
    rendering["mode"] = json::enum_name(config.rendering);
    rendering["startupMode"] = json::enum_name(state.rendering->startup_mode);
    rendering["applied"] = state.rendering->software ? "software" : "native";
    out["rendering"] = std::move(rendering);
  } else {
    out["rendering"] = nullptr;
  }
  return out;
}

void bind_settings_queries(Dispatcher& dispatcher) {
  dispatcher.bind_sync("focus_bar", focus_bar);
  dispatcher.bind_sync("get_system_settings", get_system_settings);
  dispatcher.bind_sync("get_audio_settings", get_audio_settings);
  dispatcher.bind_sync("list_themes", list_themes);
}

}  // namespace plivor::app::commands
