// The shared MCP schemas and the plugin records: published documents, member for member, and
// what the writers leave out.
#include <gtest/gtest.h>

#include "core/config/config_schema.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {
namespace {

using Value = nlohmann::json;

// Whole serialised texts are compared, so a changed word, an added member or another key order
// fails. `nlohmann::json` keeps keys sorted, which puts `$schema` first and `properties` before
// `required`. The records' own descriptions are absent because publishing strips the root's texts,
// while the text on `id` stays.
TEST(McpTypes, SharedSchemasAreTheDocumentsAgentsRead) {
  EXPECT_EQ(json::to_compact(*plugin_id_params_input_schema()),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"id":{"description":)"
            R"("Plugin id (`[a-z0-9-]`), as listed by `plugin_list`.","type":"string"}},"required":["id"],"type":"object"})");
  EXPECT_EQ(json::to_compact(*ack_result_output_schema()),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"message":{"type":"string"}},)"
            R"("required":["message"],"type":"object"})");
  EXPECT_EQ((*shortcut_id_params_input_schema())["properties"]["id"]["description"],
            "Generated pin id, as listed by `shortcut_list`.");
  // One document per record for the whole process, shared by input and output.
  EXPECT_EQ(ack_result_output_schema().get(), output_schema_of<AckResult>().get());
  // Comparing `.get()` tests for the same object, not equal content: `input_schema_of` hands back
  // the pointer cached by `output_schema_of` once the root check has passed.
  EXPECT_EQ(plugin_id_params_input_schema().get(), output_schema_of<PluginIdParams>().get());
  // The six names are object, array, string, number, boolean and null; an integer needs no name of
  // its own because `number` covers it in JSON Schema.
  EXPECT_EQ(any_json_value_schema()["type"].size(), 6u);
}

TEST(McpTypes, AnInputRootThatIsNotAnObjectIsRefused) {
  // Each row pairs a root with its exact reason, one per way to fail: wrong type, no type, a type
  // that is not text, and a document that is no object at all.
  const std::vector<std::pair<Value, std::string>> roots{
      {Value{{"type", "string"}}, "the root's type is string, not object"},
      {Value{{"title", "X"}}, "the root has no type"},
      {Value{{"type", 1}}, "the root's type is not a string"},
      {Value::array(), "the schema is not a JSON object"},
  };
  // The dumped root is printed on failure, which tells the rows of the loop apart.
  for (const auto& [root, reason] : roots) EXPECT_EQ(schema::input_root_problem(root), reason) << root.dump();
  EXPECT_EQ(schema::input_root_problem(Value{{"type", "object"}}), std::nullopt);
  // Runs the same check on a real record after publishing, so it also shows that `publish` leaves
  // the root's `type` in place.
  EXPECT_EQ(input_schema_problem<PluginIdParams>(), std::nullopt);
  // Publishing drops the root's texts and nothing else.
  EXPECT_EQ(*schema::publish(Value{{"title", "X"}, {"description", "d"}, {"type", "string"}}), (Value{{"type", "string"}}));
  // `input_schema_of` passes this name to `invalid_input_schema`, so the fatal message carries the
  // namespace too.
  EXPECT_EQ(json::detail::type_identity<PluginIdParams>(), "plivor::mcp::PluginIdParams");
  // The call aborts, so the death test runs it in a child process and matches the text that
  // process wrote to stderr.
  EXPECT_DEATH(invalid_input_schema("plivor::mcp::X", "the root has no type"),
               "Invalid input schema for `plivor::mcp::X`: the root has no type");
}

TEST(McpTypes, PluginLogsDefinition) {
  // `value()` throws when there is no definition under this name, which fails the test before
  // anything is dereferenced.
  const ToolDefinition def = tool_definition_of("plugin_logs").value();
  const Value& in = *def.input_schema;
  // `contains` is needed for absent keys: `operator[]` on a const `nlohmann::json` must not be
  // given a missing key.
  EXPECT_FALSE(in.contains("required"));
  EXPECT_FALSE(in.contains("$defs"));
  EXPECT_EQ(in["properties"]["limit"],
            (Value{{"description", "Keep only the newest N entries (default 100)."}, {"format", "uint"}, {"minimum", 0},
                  {"type", Value::array({"integer", "null"})}}));
  const Value& out = *def.output_schema;
  std::vector<std::string> defs;
  // Iteration follows the sorted keys, so the expected names are alphabetical and say nothing
  // about the order in which the types were reached.
  for (const auto& [key, value] : out["$defs"].items()) defs.push_back(key);
  EXPECT_EQ(defs, (std::vector<std::string>{"LogEntry", "LogLevel", "PluginLogEntry"}));
  EXPECT_EQ(out["required"], Value::array({"skippedLines"}));
  // JSON arrays compare by position, so this fixes the order of the required names as well as the
  // set.
  EXPECT_EQ(out["$defs"]["LogEntry"]["required"], Value::array({"timestamp", "level", "target", "message", "fields"}));
  EXPECT_EQ(out["$defs"]["PluginLogEntry"]["required"], Value::array({"ts", "level", "source", "message"}));
  EXPECT_EQ(out["$defs"]["LogLevel"]["enum"], Value::array({"trace", "debug", "info", "warn", "error"}));
  const std::string listed = json::to_compact(def.to_json());
  // The dash may be written as a six-character escape or as its three UTF-8 bytes. The raw string
  // holds the escape literally, the second literal holds the bytes, and either spelling passes.
  EXPECT_TRUE(listed.starts_with(R"({"name":"plugin_logs","description":"Why did that not work \u2014)") ||
              listed.starts_with("{\"name\":\"plugin_logs\",\"description\":\"Why did that not work \xe2\x80\x94"));
  // `to_json` writes this key only when `annotations` is set, so its absence shows that the
  // definition has none.
  EXPECT_EQ(listed.find("annotations"), std::string::npos);

  PluginLogsResult result;
  // `fields` is not among the required members of `PluginLogEntry`, so the empty value given here
  // leaves no key in the text.
  result.plugin_entries = std::vector<PluginLogEntry>{{.ts = 5, .level = "info", .source = "log", .message = "hi", .fields = {}}};
  EXPECT_EQ(json::compact_text(result),
            R"({"pluginEntries":[{"ts":5,"level":"info","source":"log","message":"hi"}],"skippedLines":0})");
  // `LogEntry` does require `fields`, so here the empty object is written as `{}`.
  logging::LogEntry entry{.timestamp = "t", .level = logging::LogLevel::warn, .target = "plivor", .message = "m", .fields = Value::object()};
  EXPECT_EQ(json::compact_text(entry), R"({"timestamp":"t","level":"warn","target":"plivor","message":"m","fields":{}})");
}

TEST(McpTypes, PluginWriteDefinitionAndReloadOutcome) {
  const ToolDefinition def = tool_definition_of("plugin_write_file").value();
  const Value& in = *def.input_schema;
  EXPECT_EQ(in["required"], Value::array({"id", "path", "content"}));
  // Without this keyword the schema admits arguments it does not name.
  EXPECT_FALSE(in.contains("additionalProperties"));
  const Value& out = *def.output_schema;
  EXPECT_EQ(out["required"], Value::array({"path", "bytesWritten", "message"}));
  // An optional record is a reference or null, and `reload` is also missing from `required`: a
  // reader has to accept both a null and an absent key.
  EXPECT_EQ(out["properties"]["reload"]["anyOf"],
            Value::array({Value{{"$ref", "#/$defs/ReloadOutcomeOut"}}, Value{{"type", "null"}}}));
  std::vector<std::string> defs;
  for (const auto& [key, value] : out["$defs"].items()) defs.push_back(key);
  // The types nested inside `ReloadOutcomeOut` stand beside it in the root's `$defs`, not within
  // its own definition.
  EXPECT_EQ(defs, (std::vector<std::string>{"PluginLogEntry", "PluginStatus", "ReloadOutcomeOut", "ReloadWarnings"}));
  const Value& status = out["$defs"]["PluginStatus"];
  // An assertion, not an expectation: the lines below index both branches, and reading past the
  // end of a const array is undefined.
  ASSERT_EQ(status["oneOf"].size(), 2u);
  // The four plain states share one `enum` branch, while `deactivated` has a `const` branch of its
  // own that carries its description.
  EXPECT_EQ(status["oneOf"][0], (Value{{"enum", Value::array({"starting", "running", "failed", "stopped"})}, {"type", "string"}}));
  EXPECT_EQ(status["oneOf"][1]["const"], "deactivated");
  EXPECT_NE(status["oneOf"][1]["description"].get<std::string>().find("[`PluginStatus::Stopped`]"), std::string::npos);
  const Value& outcome = out["$defs"]["ReloadOutcomeOut"];
  EXPECT_EQ(outcome["required"], Value::array({"status", "settled", "hotReload", "tiles", "logs", "warnings", "rendered"}));
  EXPECT_EQ(outcome["properties"]["designReview"].size(), 1u);

  // The schema allows a null `reload`, but the writer drops the key when the optional is empty.
  PluginWriteResult written{.path = "plugin.py", .bytes_written = 3, .message = "ok", .reload = std::nullopt};
  EXPECT_EQ(json::compact_text(written), R"({"path":"plugin.py","bytesWritten":3,"message":"ok"})");
  // Only the status is set, yet all seven required members appear, in the order of `required`;
  // `designReview` is not required and stays out.
  ReloadOutcomeOut reload;
  reload.status = plugins::PluginStatus::deactivated;
  EXPECT_EQ(json::compact_text(reload),
            R"({"status":"deactivated","settled":false,"hotReload":false,"tiles":[],"logs":[],)"
            R"("warnings":{"count":0,"messages":[]},"rendered":[]})");
}

TEST(McpTypes, PluginListingItemAndItsTiles) {
  // The returned pointer is a temporary, but the reference stays valid because the static inside
  // `output_schema_of` owns the document until the process ends.
  const Value& doc = *output_schema_of<PluginInfoOut>();
  std::vector<std::string> defs;
  for (const auto& [key, value] : doc["$defs"].items()) defs.push_back(key);
  EXPECT_EQ(defs, (std::vector<std::string>{"PluginStatus", "PluginTileDef", "TileChrome", "TileScale"}));
  EXPECT_EQ(doc["properties"].size(), 11u);
  EXPECT_EQ(doc["required"], Value::array({"id", "status", "dataDir", "updateAvailable", "hiddenTiles"}));
  // The tile's chrome is the configuration's enumeration: one definition, the same text.
  EXPECT_EQ(doc["$defs"]["TileChrome"], config::config_schema_document()["$defs"]["TileChrome"]);
  const Value& tile = doc["$defs"]["PluginTileDef"];
  EXPECT_EQ(tile["required"], Value::array({"id", "name"}));
  // A member with a default is not required on reading, though the writer still puts it out, as
  // the tile texts below show with `"hasFlyout":false`.
  EXPECT_EQ(tile["properties"]["hasFlyout"], (Value{{"default", false}, {"type", "boolean"}}));
  EXPECT_EQ(tile["properties"]["usePluginIcon"]["default"], false);
  EXPECT_EQ(tile["properties"]["tileScale"]["anyOf"][0], (Value{{"$ref", "#/$defs/TileScale"}}));

  // Absent members are left out, never null; the always-written ones are there at their defaults.
  PluginInfoOut bare;
  bare.id = "clock";
  bare.status = plugins::PluginStatus::failed;
  bare.data_dir = "/d/clock";
  EXPECT_EQ(json::compact_text(bare),
            R"({"id":"clock","status":"failed","dataDir":"/d/clock","updateAvailable":false,"hiddenTiles":[]})");
  // The copy keeps the id, status and data directory. The members set next appear at their
  // declared places, not at the end: `name` follows `id`, and `dir` precedes `dataDir`.
  PluginInfoOut full = bare;
  full.name = "Clock";
  full.dir = "/p/clock";
  plugins::PluginTileDef plain;
  plain.id = "t";
  plain.name = "T";
  plugins::PluginTileDef flat;
  // Sets the optional members that `plain` leaves unset, so one listing shows both forms: `plain`
  // ends after its two booleans, `flat` adds `tile`, `tileScale` and `accent`.
  flat.id = "u";
  flat.name = "U";
  flat.tile = config::TileChrome::flat;
  flat.tile_scale = plugins::TileScale::l;
  flat.accent = "red";
  full.tiles = std::vector<plugins::PluginTileDef>{plain, flat};
  EXPECT_EQ(json::compact_text(full),
            R"({"id":"clock","name":"Clock","status":"failed","tiles":[)"
            R"({"id":"t","name":"T","hasFlyout":false,"usePluginIcon":false},)"
            R"({"id":"u","name":"U","hasFlyout":false,"tile":"flat","tileScale":"l","usePluginIcon":false,"accent":"red"}],)"
            R"("dir":"/p/clock","dataDir":"/d/clock","updateAvailable":false,"hiddenTiles":[]})");
  // The front end's tile form is the same writer's.
  EXPECT_EQ(full.tiles->at(1).serialize(), nlohmann::json(json::to_ordered(full.tiles->at(1))));
}

TEST(McpTypes, PluginCommandInfoRefusesAFifthMember) {
  const Value doc = json::schema_document<PluginCommandInfo>();
  EXPECT_EQ(doc["additionalProperties"], false);
  // An empty schema accepts any value, which is why the string `"s"` is read as an `inputSchema`
  // below.
  EXPECT_EQ(doc["properties"]["inputSchema"], Value::object());
  EXPECT_FALSE(json::from_text<PluginCommandInfo>(
                   R"({"name":"a","description":"b","inputSchema":null,"outputSchema":{},"extra":1})")
                   .has_value());
  EXPECT_TRUE(json::from_text<PluginCommandInfo>(R"({"name":"a","description":"b","inputSchema":"s","outputSchema":{}})")
                  .has_value());
}

}  // namespace
}  // namespace plivor::mcp
