/*
 * Ties tool names to the functions that answer them. The capture tools go through lambdas because
 * they take a capture sender and a clock instead of the server.
 */
#include "core/mcp/bar_tools/bar_tools.hpp"

#include "core/mcp/registrations.hpp"

namespace plivor::mcp {

void bind_bar_tools(ToolBodies& bodies) {
  bodies.bind<"bar_get_state">(bar_get_state);
  bodies.bind<"bar_set_position">(bar_set_position);
  bodies.bind<"settings_get">(settings_get);
  bodies.bind<"settings_set">(settings_set);
  bodies.bind<"plugin_order_set">(plugin_order_set);
  bodies.bind<"provider_snapshot">(provider_snapshot);
  bodies.bind<"bar_ui_state">([](const McpServer& server, BarUiStateParams params) {
    // The sender and parameters are passed by value, so the suspended call does not refer back to
    // this lambda's arguments.
    return bar_ui_state(server.capture_tx(), std::move(params), runtime::system_clock());
  });
  bodies.bind<"bar_screenshot">([](const McpServer& server, BarScreenshotParams params) {
    return bar_screenshot(server.capture_tx(), std::move(params), runtime::system_clock());
  });
}

}  // namespace plivor::mcp
