/*
 * Supplies the fixed schemas, the tool definition's JSON form and the records of the three shared
 * structs. An accessor such as `ack_result_output_schema()` goes through the header's templates,
 * which build the document from `record()` on the first call and return the same pointer
 * afterwards. The input accessors also check the root and end in `invalid_input_schema()` if it is
 * not an object.
 */
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

nlohmann::json any_json_value_schema() {
  return {{"type", nlohmann::json::array({"object", "array", "string", "number", "boolean", "null"})}};
}
nlohmann::json string_map_schema() { return {{"additionalProperties", {{"type", "string"}}}, {"type", "object"}}; }
nlohmann::json json_object_schema() { return {{"type", "object"}}; }

nlohmann::ordered_json ToolDefinition::to_json() const {
  // The ordered type keeps insertion order, so the assignments below fix the order of the keys; a
  // plain `json` would sort `annotations` first.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = name;
  out["description"] = description;
  if (input_schema) out["inputSchema"] = json::to_ordered(*input_schema);
  if (output_schema) out["outputSchema"] = json::to_ordered(*output_schema);
  if (annotations) out["annotations"] = json::to_ordered(*annotations);
  return out;
}

void invalid_input_schema(const std::string& type_name, const std::string& reason) {
  std::fprintf(stderr, "Invalid input schema for `%s`: %s\n", type_name.c_str(), reason.c_str());
  // `abort()` need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

SchemaPtr empty_input_schema() {
  // Written by hand, not generated from a record, so it carries no `$schema` member.
  static const SchemaPtr schema =
      std::make_shared<const nlohmann::json>(nlohmann::json{{"properties", nlohmann::json::object()}, {"type", "object"}});
  return schema;
}

SchemaPtr ack_result_output_schema() { return output_schema_of<AckResult>(); }
SchemaPtr plugin_id_params_input_schema() { return input_schema_of<PluginIdParams>(); }
SchemaPtr shortcut_id_params_input_schema() { return input_schema_of<ShortcutIdParams>(); }

}  // namespace plivor::mcp

namespace plivor::json {

const Record<mcp::AckResult>& RecordOf<mcp::AckResult>::record() {
  static const Record<mcp::AckResult> r = Record<mcp::AckResult>("AckResult")
                                              .required("message", &mcp::AckResult::message)
                                              .describe("Confirmation of a completed mutation.")
                                              .ignore_unknown();
  return r;
}

const Record<mcp::PluginIdParams>& RecordOf<mcp::PluginIdParams>::record() {
  // The text given to `describe` is dropped from the root on publishing; the one on `id` is what a
  // client reads.
  static const Record<mcp::PluginIdParams> r =
      Record<mcp::PluginIdParams>("PluginIdParams")
          .required("id", &mcp::PluginIdParams::id,
                    {.description = "Plugin id (`[a-z0-9-]`), as listed by `plugin_list`."})
          .describe("Selects one plugin by its stable id.")
          .ignore_unknown();
  return r;
}

const Record<mcp::ShortcutIdParams>& RecordOf<mcp::ShortcutIdParams>::record() {
  static const Record<mcp::ShortcutIdParams> r =
      Record<mcp::ShortcutIdParams>("ShortcutIdParams")
          .required("id", &mcp::ShortcutIdParams::id, {.description = "Generated pin id, as listed by `shortcut_list`."})
          .describe("Selects one pinned shortcut by its pin id.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
