// The shared MCP records and schemas: the acknowledgement result, the id parameters, the field
// schemas a record may carry in place of its type's form, the tool definition, and the
// published input and output schema of a record, built once per process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"
#include "core/schema/generator.hpp"

namespace plivor::mcp {

using SchemaPtr = std::shared_ptr<const nlohmann::json>;

// A result whose keys an MCP answer keeps in the order its record declares them, where the data
// has an order of its own (the provider events and payloads, the store's views and outcomes);
// every other result is answered with its keys sorted.
template <class Result>
inline constexpr bool keeps_declared_order = false;

struct AckResult {
  std::string message;
};
struct PluginIdParams {
  std::string id;
};
struct ShortcutIdParams {
  std::string id;
};

// Any JSON value, spelled out so that a client reads it as a value and not as "anything".
nlohmann::json any_json_value_schema();
nlohmann::json string_map_schema();
nlohmann::json json_object_schema();

// One tool as the tools list shows it; unset members are left out.
struct ToolDefinition {
  std::string name;
  std::string description;
  SchemaPtr input_schema;
  SchemaPtr output_schema;
  std::optional<nlohmann::json> annotations;

  // name, description, inputSchema, outputSchema, annotations.
  nlohmann::ordered_json to_json() const;
};

// The published document of T: its schema document without the root's `title` and
// `description`, generated once per process and shared by every tool that names T. Input and
// output publish the same document; an input root must also be an object.
template <class T>
SchemaPtr output_schema_of() {
  static const SchemaPtr published = schema::publish(json::schema_document<T>());
  return published;
}

// Why T's published document cannot be an input schema, or nothing.
template <class T>
std::optional<std::string> input_schema_problem() {
  return schema::input_root_problem(*output_schema_of<T>());
}

// Stops the program: a parameter record whose schema is not an object is a programming error.
[[noreturn]] void invalid_input_schema(const std::string& type_name, const std::string& reason);

// T's input schema, or why T cannot have one; one shared object per record type, so tools
// with the same record publish the same document.
template <class T>
std::expected<SchemaPtr, std::string> cached_input_schema() {
  static const std::expected<SchemaPtr, std::string> cached = []() -> std::expected<SchemaPtr, std::string> {
    if (auto problem = input_schema_problem<T>()) return std::unexpected(*problem);
    return output_schema_of<T>();
  }();
  return cached;
}

template <class T>
SchemaPtr input_schema_of() {
  auto schema = cached_input_schema<T>();
  if (!schema) invalid_input_schema(json::detail::type_identity<T>(), schema.error());
  return *schema;
}

// {"properties":{},"type":"object"}: the one input schema of every tool without arguments.
SchemaPtr empty_input_schema();

SchemaPtr ack_result_output_schema();
SchemaPtr plugin_id_params_input_schema();
SchemaPtr shortcut_id_params_input_schema();

}  // namespace plivor::mcp

namespace plivor::json {

template <>
struct RecordOf<mcp::AckResult> {
  static const Record<mcp::AckResult>& record();
};
template <>
struct RecordOf<mcp::PluginIdParams> {
  static const Record<mcp::PluginIdParams>& record();
};
template <>
struct RecordOf<mcp::ShortcutIdParams> {
  static const Record<mcp::ShortcutIdParams>& record();
};

}  // namespace plivor::json
