#include "core/mcp/registrations.hpp"

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/plugin_log_tools.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/mcp/resource_texts.hpp"
#include "core/mcp/store_client_slot.hpp"
#include "core/mcp/tool_schema.hpp"

namespace plivor::mcp {

namespace {

// FOR THE INTEGRATOR: the store catalog's default endpoint host, until the store client
// carries one.
constexpr std::string_view kStoreHost = "store.plivor.dev";

template <class Params>
SchemaPtr input_schema() {
  if constexpr (std::is_same_v<Params, NoParams>) {
    return empty_input_schema();
  } else {
    return input_schema_of<Params>();
  }
}

template <class Result>
SchemaPtr output_schema() {
  if constexpr (std::is_same_v<Result, ContentResult>) {
    return nullptr;
  } else if constexpr (std::is_same_v<Result, AnyValue>) {
    return any_value_output_schema();
  } else if constexpr (std::is_same_v<Result, AckResult>) {
    return ack_result_output_schema();
  } else if constexpr (std::is_same_v<Result, store::StoreOverview>) {
    return store_overview_output_schema();
  } else {
    return output_schema_of<Result>();
  }
}

std::string description_of(std::string_view name) {
  std::string text(resource_text(std::string(name) + ".description"));
  if (name == "store_refresh") {
    constexpr std::string_view slot = "{store_host}";
    if (auto at = text.find(slot); at != std::string::npos) text.replace(at, slot.size(), kStoreHost);
  }
  return text;
}

// How a registration runs what its tool does, once the arguments decoded.
enum class Guard { none, store_client };

class Registrar {
 public:
  explicit Registrar(const ToolBodies& bodies) : bodies_(bodies) {}

  // A definition composed here from the compiled-in description and the tool's records.
  template <ToolName Name>
  Registrar& in_place(Guard guard = Guard::none) {
    using Spec = ToolSpec<Name>;
    const std::string_view name = Name.view();
    return add<Name>(tool_definition(name, description_of(name), input_schema<typename Spec::Params>(),
                                     output_schema<typename Spec::Result>()),
                     guard);
  }

  // A whole definition from a builder of the catalogue.
  template <ToolName Name>
  Registrar& built(ToolDefinition definition, Guard guard = Guard::none) {
    return add<Name>(std::move(definition), guard);
  }

  // Closes the current group: merged into the router built so far.
  Registrar& end_group() {
    merged_.merge(std::move(group_));
    group_ = ToolRouter{};
    return *this;
  }

  ToolRouter finish() && {
    end_group();
    return std::move(merged_);
  }

 private:
  template <ToolName Name>
  Registrar& add(ToolDefinition definition, Guard guard) {
    using Params = typename ToolSpec<Name>::Params;
    const std::string name(Name.view());
    if (const ToolRoute* adopted = bodies_.adopted(name); adopted && !bodies_.body(name)) {
      group_.add(std::move(definition), *adopted);
      return *this;
    }
    ToolBodies::BoundBody bound;
    if (const auto* found = bodies_.body(name)) bound = *found;
    group_.add(std::move(definition),
               detail::decoding_route<Params>(
                   [name, guard, bound](const McpServer& server, Params params) -> boost::asio::awaitable<CallOutcome> {
                     if (guard == Guard::store_client) {
                       if (auto ready = require_store_client(server); !ready) co_return std::unexpected(ready.error());
                     }
                     if (!bound) co_return std::unexpected(not_built_yet(name));
                     co_return co_await bound(server, &params);
                   }));
    return *this;
  }

  const ToolBodies& bodies_;
  ToolRouter group_;
  ToolRouter merged_;
};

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
  Registrar r(bodies);
  // plugin_tools
  r.in_place<"plugin_list">()
      .in_place<"plugin_read">()
      .built<"plugin_write_file">(plugin_write_file_tool_def())
      .in_place<"plugin_reload">()
      .in_place<"plugin_action">()
      .built<"plugin_logs">(plugin_logs_tool_def())
      .end_group();
  // command_tools
  r.in_place<"plugin_commands">().in_place<"plugin_call">().end_group();
  // lifecycle_tools
  r.in_place<"plugin_set_active">().in_place<"plugin_set_visible">().in_place<"plugin_remove">().end_group();
  // data_tools
  r.built<"plugin_data">(plugin_data_tool_def()).end_group();
  // font_tools
  r.built<"font_list">(font_list_tool_def()).end_group();
  // bar_tools
  r.in_place<"bar_get_state">()
      .in_place<"bar_set_position">()
      .in_place<"settings_get">()
      .in_place<"settings_set">()
      .in_place<"plugin_order_set">()
      .in_place<"provider_snapshot">()
      .end_group();
  // theme_tools
  r.in_place<"theme_list">().in_place<"theme_get">().in_place<"theme_write">().in_place<"theme_remove">().end_group();
  // shortcut_tools
  r.built<"app_search">(app_search_tool_def())
      .in_place<"shortcut_list">()
      .in_place<"shortcut_add">()
      .in_place<"shortcut_remove">()
      .in_place<"shortcut_launch">()
      .end_group();
  // ui_kit_tools, guide_tools, capture_tools
  r.built<"ui_kit">(ui_kit_tool_def()).end_group();
  r.built<"plugin_guide">(plugin_guide_tool_def()).end_group();
  r.in_place<"bar_screenshot">().in_place<"bar_ui_state">().end_group();
  // store_tools
  r.in_place<"store_overview">(Guard::store_client)
      .in_place<"store_refresh">(Guard::store_client)
      .built<"store_detail">(store_detail_tool_def(), Guard::store_client)
      .built<"store_install_plugin">(store_install_plugin_tool_def(), Guard::store_client)
      .in_place<"store_install_theme">(Guard::store_client);
  return std::move(r).finish();
}

ToolRouter build_tool_router() {
  ToolBodies bodies;
  bind_plugin_tools(bodies);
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
