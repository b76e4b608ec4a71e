#include "core/mcp/registrations.hpp"

#include <array>

#include "core/mcp/bar_tools/bar_tools.hpp"
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/guide/plugin_guide.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/plugin_log_tools.hpp"
#include "core/mcp/plugin_state_tools.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/mcp/shortcut_tools/shortcut_tools.hpp"
#include "core/mcp/store_client_slot.hpp"
#include "core/mcp/store_tools/store_tools.hpp"
#include "core/mcp/theme_tools/theme_tools.hpp"
#include "core/mcp/ui_kit/ui_kit.hpp"

namespace plivor::mcp {

namespace {

// The route of a row: the body adopted from a router group when none is bound by name, else
// the arguments decoded, the store client checked for the store group, then the bound body.
template <class Row>
ToolRoute route_of(const ToolBodies& bodies, const Row& row) {
  using Params = typename Row::Params;
  const std::string name(Row::name);
  if (const ToolRoute* adopted = bodies.adopted(name); adopted && !bodies.body(name)) return *adopted;
  ToolBodies::BoundBody bound;
  if (const auto* found = bodies.body(name)) bound = *found;
  const bool needs_store_client = row.group == ToolGroup::store;
  return detail::decoding_route<Params>(
      [name, needs_store_client, bound](const McpServer& server, Params params) -> boost::asio::awaitable<CallOutcome> {
        if (needs_store_client) {
          if (auto ready = require_store_client(server); !ready) co_return std::unexpected(ready.error());
        }
        if (!bound) co_return std::unexpected(not_built_yet(name));
        co_return co_await bound(server, &params);
      });
}

}  // namespace

void ToolBodies::adopt(const ToolRouter& group) {
  for (const auto& definition : group.sorted_definitions()) {
    if (const ToolRegistration* reg = group.find(definition->name)) adopted_.insert_or_assign(definition->name, *reg->route);
  }
}

const ToolBodies::BoundBody* ToolBodies::body(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

const ToolRoute* ToolBodies::adopted(std::string_view name) const {
  auto it = adopted_.find(name);
  return it == adopted_.end() ? nullptr : &it->second;
}

RpcError not_built_yet(std::string_view name) {
  return RpcError{kInternalError, "tool `" + std::string(name) + "` is not built yet", {}};
}

ToolRouter registered_tools(const ToolBodies& bodies) {
  std::array<ToolRouter, kToolGroupCount> groups;
  for_each_tool([&](const auto& row) {
    groups[static_cast<std::size_t>(row.group)].add(definition_of(row), route_of(bodies, row));
  });
  ToolRouter merged;
  for (auto& group : groups) merged.merge(std::move(group));
  return merged;
}

ToolRouter build_tool_router() {
  ToolBodies bodies;
  bind_plugin_tools(bodies);
  bind_bar_tools(bodies);
  bind_theme_tools(bodies);
  bind_shortcut_tools(bodies);
  bind_guide_tools(bodies);
  bind_ui_kit_tools(bodies);
  bind_store_tools(bodies);
  // command_tools: bodies of their own, bound here while their files keep their router groups.
  bodies.bind<"plugin_commands">(plugin_commands);
  bodies.bind<"plugin_call">(plugin_call);
  // lifecycle_tools, likewise.
  bodies.bind<"plugin_action">(plugin_action);
  bodies.bind<"plugin_set_active">(plugin_set_active);
  bodies.bind<"plugin_set_visible">(plugin_set_visible);
  bodies.bind<"plugin_remove">(plugin_remove);
  // Groups of bodies written as router groups (plugin_logs reads its limit in its own route); a
  // body bound by name above takes precedence.
  bodies.adopt(plugin_log_tool_router());
  return registered_tools(bodies);
}

}  // namespace plivor::mcp
