/*
 * Fills a dispatcher with handlers for the granted app commands, so that pages can boot against
 * fixed data. A call goes to the recording callback first and is then answered by command name
 * with literal JSON, while log lines go to their own callback and get null. The answers keep no
 * state: a command that would change something has no effect on later answers. With HostTest,
 * registration has to come before start(), which skips names the dispatcher already has.
 */
#include "app/host/tests/shell_stub/shell_stub.hpp"

#include "app/context/grant.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::app::host::testing {

using nlohmann::json;

// Used both for get_shortcuts and inside the UI state, so the two answers agree.
json stub_shortcuts() {
  return {{"pinned", json::array()}, {"labels", "right"}, {"iconSize", 32}, {"labelSize", 12}, {"entries", json::array()}};
}

namespace {
// Filters the bundled default theme by prefix; starting from an object keeps the result {} rather
// than null when nothing matches.
json font_tokens() {
  json out = json::object();
  for (const auto& [name, value] : themes::default_bundled_theme())
    if (name.starts_with("--pv-font-")) out[name] = value;
  return out;
}
}  // namespace

json stub_ui_state() {
  return {
      {"memoryProbe", nullptr},
      {"locale", json::object()},
      {"language", "en"},
      // The default theme's font lists, as the program sends them.
      {"theme", font_tokens()},
      {"themeName", "default"},
      {"layout",
       {{"monitor", nullptr}, {"position", "bottom"}, {"variant", "split"}, {"dividerRatio", 0.5},
        {"primaryZone", "plugins"}, {"width", "full"}, {"margin", 8}, {"maxWidth", 0}, {"behavior", "reserve"},
        {"yieldToFullscreen", true}}},
      {"zOrder", "top"},
      {"appearance",
       {{"barChrome", "card"}, {"tileChrome", "flat"}, {"shortcutAlign", "center"}, {"pluginAlign", "center"},
        {"pluginAccent", "theme"}, {"tokens", json::object()}}},
      {"popups", {{"enabled", true}, {"position", "bottom-right"}}},
      {"settingsWindow", {{"width", 960}, {"height", 680}, {"x", nullptr}, {"y", nullptr}}},
      {"shortcuts", stub_shortcuts()},
      {"pluginsHidden", json::array()},
      {"pluginsDeactivated", json::array()},
      {"effects", {{"hoverMagnify", {{"enabled", true}, {"scale", 1.25}, {"neighbors", 2}}},
                   {"hoverPeek", {{"enabled", true}, {"delayMs", 400}}}}},
      {"pluginOrder", json::array()},
      {"plugins", json::object()},
      {"legalRequired", false},
  };
}

namespace {

json answer(const std::string& command, const std::string& window) {
  // The caller's label is handed back as its role: the window labelled "settings" is told the role
  // "settings".
  if (command == "get_surface_context")
    return {{"role", window}, {"workAreaWidth", 1920}, {"workAreaHeight", 1080}, {"settingsOpen", false}};
  if (command == "get_ui_state") return stub_ui_state();
  if (command == "get_plugins" || command == "get_plugin_ui" || command == "take_plugin_ui" || command == "list_themes")
    return json::array();
  if (command == "get_runtime_status") return {{"state", "ready"}};
  if (command == "get_shortcuts") return stub_shortcuts();
  if (command == "get_system_settings")
    return {{"updateChannel", "store"}, {"languages", {"de", "en"}}, {"mcp", {{"enabled", true}, {"port", 7627}, {"serving", true}}},
            {"rendering", {{"mode", "auto"}, {"startupMode", "auto"}, {"applied", "software"}}}};
  if (command == "store_overview")
    return {{"catalogState", "fresh"}, {"generatedAt", nullptr}, {"fetchedAt", nullptr}, {"lastError", nullptr},
            {"appVersion", "1.5.0"}, {"hostOs", "linux"}, {"entries", json::array()}, {"pending", nullptr}};
  // Commands without a case above end here, such as pin_shortcut: the call has been recorded, and
  // the page gets null.
  return nullptr;
}

}  // namespace

void add_shell_stub(CommandDispatcher& dispatcher,
                    std::function<void(const std::string&, const std::string&, const json&)> on_call,
                    std::function<void(const std::string&, const json&)> on_log) {
  for (const auto& entry : context::CommandGrant::app_commands()) {
    // The handler outlives this loop, so it captures its own copy of the name.
    const std::string name(entry.key);
    dispatcher.add(name, [name, on_call, on_log](const json& args, const CommandCall& call) -> CommandResult {
      // Returning here keeps log lines out of on_call; either callback may be empty.
      if (name == "ui_log") {
        if (on_log) on_log(call.window, args);
        return json();
      }
      if (on_call) on_call(call.window, name, args);
      return answer(name, call.window);
    });
  }
}

}  // namespace plivor::app::host::testing
