/*
 * Builds two plugin tool definitions and a table that pairs schema names with functions producing
 * their documents. Names are fixed when the table is built, while a document is generated only
 * when its function is called. Both lists are sorted by name, so their order does not depend on
 * the order in the source.
 */
#include "core/mcp/catalogue.hpp"

#include <algorithm>

#include "core/config/config_json.hpp"
#include "core/mcp/plugin_types.hpp"

namespace plivor::mcp {

namespace {

template <class T>
NamedSchema record_schema() {
  return {json::RecordOf<T>::record().schema_name(), [] { return *output_schema_of<T>(); }};
}

// The document is the enumeration's entry among the generator's definitions, which schema_form has
// to register under this same name; otherwise the lookup throws.
template <class E>
NamedSchema enumeration_schema() {
  const std::string name = json::detail::enum_schema_name<E>();
  return {name, [name] {
            schema::Generator generator;
            json::schema_form<E>(generator);
            return generator.definitions().at(name);
          }};
}

}  // namespace

std::vector<ToolDefinition> catalogue_tool_definitions() {
  std::vector<ToolDefinition> out{plugin_logs_tool_def(), plugin_write_file_tool_def()};
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

const std::vector<NamedSchema>& catalogue_schemas() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<NamedSchema> schemas = [] {
    std::vector<NamedSchema> out{
        record_schema<AckResult>(),
        record_schema<PluginIdParams>(),
        record_schema<ShortcutIdParams>(),
        record_schema<config::AppearanceConfig>(),
        enumeration_schema<config::BarChrome>(),
        enumeration_schema<config::TileChrome>(),
        enumeration_schema<config::ZoneAlign>(),
        enumeration_schema<config::PluginAccent>(),
        record_schema<PluginInfoOut>(),
        record_schema<plugins::PluginTileDef>(),
        enumeration_schema<plugins::TileScale>(),
        record_schema<PluginLogsParams>(),
        record_schema<PluginLogsResult>(),
        record_schema<PluginLogEntry>(),
        record_schema<logging::LogEntry>(),
        enumeration_schema<logging::LogLevel>(),
        record_schema<PluginWriteFileParams>(),
        record_schema<PluginWriteResult>(),
        record_schema<ReloadOutcomeOut>(),
        record_schema<ReloadWarnings>(),
        enumeration_schema<plugins::PluginStatus>(),
        record_schema<PluginCommandInfo>(),
    };
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
  }();
  return schemas;
}

}  // namespace plivor::mcp
