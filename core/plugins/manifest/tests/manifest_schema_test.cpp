// The manifest's schema beside parse_manifest: one declaration names the members of both.
#include <gtest/gtest.h>

#include <set>

#include "core/json/writer.hpp"
#include "core/plugins/manifest/manifest.hpp"

namespace plivor::plugins {
namespace {

using Value = nlohmann::json;

TEST(ManifestSchema, Document) {
  const Value schema = plugin_manifest_schema();
  EXPECT_EQ(schema, plugin_manifest_schema());
  EXPECT_EQ(schema["title"], "PluginManifest");
  EXPECT_EQ(schema["description"], "Parsed and validated `plivor.json`.");
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  // Leaving this keyword out keeps extra members valid under the schema, in step with
  // parse_manifest, which ignores an unknown root member and reports it.
  EXPECT_FALSE(schema.contains("additionalProperties"));
  // entry and command are absent from required because which of them is needed depends on the
  // runtime, a rule parse_manifest checks itself.
  EXPECT_EQ(schema["required"], Value::array({"id", "name", "version", "protocolVersion", "runtime", "tiles"}));
  // Ten members are declared, while the parser's message at the end of these tests lists eleven
  // names: store is accepted there without being a declared property.
  EXPECT_EQ(schema["properties"].size(), 10u);
  const Value& p = schema["properties"];
  EXPECT_EQ(p["description"], (Value{{"default", nullptr}, {"type", Value::array({"string", "null"})}}));
  EXPECT_EQ(p["entry"]["default"], Value());
  // A null default compares equal to a default-constructed Value, so contains is what states that
  // the key is written out.
  EXPECT_TRUE(p["entry"].contains("default") && p["settingsSchema"].contains("default"));
  EXPECT_EQ(p["settingsSchema"],
            (Value{{"default", nullptr},
                   {"description", "JSON Schema of the plugin's settings, for MCP and the settings UI."}}));
  EXPECT_EQ(p["command"]["default"], Value::array());
  EXPECT_EQ(p["protocolVersion"], (Value{{"format", "uint32"}, {"minimum", 0}, {"type", "integer"}}));
  EXPECT_EQ(p["id"]["description"], "Stable plugin id, `[a-z0-9-]` \u2014 the key for settings, logs, events.");
  EXPECT_EQ(p["tiles"]["items"], (Value{{"$ref", "#/$defs/PluginTileDef"}}));
  std::vector<std::string> defs;
  // items() walks a plain nlohmann object in ascending key order, so the expected names are
  // sorted.
  for (const auto& [key, v] : schema["$defs"].items()) defs.push_back(key);
  EXPECT_EQ(defs, (std::vector<std::string>{"PluginRuntime", "PluginTileDef", "TileChrome", "TileScale"}));
  EXPECT_EQ(schema["$defs"]["PluginRuntime"]["oneOf"].size(), 2u);
}

// Every declared member is one parse_manifest reads: a wrong value for it is refused or
// reported under its own name, never as an unknown root field.
TEST(ManifestSchema, ParserReadsExactlyTheDeclaredMembers) {
  const Value base = Value::parse(R"({"id":"a","name":"A","version":"1","protocolVersion":1,"runtime":"python",
                                       "entry":"main.py","tiles":[{"id":"t","name":"T"}]})");
  ASSERT_TRUE(parse_manifest(base.dump(), "p.json"));
  const Value schema = plugin_manifest_schema();
  std::set<std::string> required;
  for (const auto& key : schema["required"]) required.insert(key.get<std::string>());
  for (const auto& [key, property] : schema["properties"].items()) {
    SCOPED_TRACE(key);
    Value wrong = base;
    // An array holding an empty object has the wrong type for the members other than tiles and
    // settingsSchema. For tiles it is still an array and would fail on its contents, so 7 is used
    // to make the type itself wrong.
    wrong[key] = Value::array({Value::object()});
    if (key == "tiles") wrong[key] = 7;
    if (key == "settingsSchema") continue;  // any value is a settings schema
    auto parsed = parse_manifest(wrong.dump(), "p.json");
    // A wrong description or command is dropped with a diagnostic and parsing succeeds. A wrong
    // entry is refused although the schema leaves it optional, because the base manifest uses the
    // python runtime.
    if (parsed) {
      for (const auto& line : parsed->diagnostics) EXPECT_EQ(line.find("unknown root fields"), std::string::npos) << line;
      EXPECT_FALSE(required.contains(key)) << "a wrong required member is refused";
    }
    if (required.contains(key)) {
      Value missing = base;
      missing.erase(key);
      auto refused = parse_manifest(missing.dump(), "p.json");
      ASSERT_FALSE(refused);
      // The prefix up to the opening backtick is 15 characters, so for id the first 17 are
      // compared; the closing backtick and the position stay out.
      EXPECT_EQ(refused.error().error.substr(0, 15 + key.size()), "missing field `" + key);
    }
  }
  Value extra = base;
  extra["colour"] = 1;
  const auto parsed = parse_manifest(extra.dump(), "p.json");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->diagnostics.size(), 1u);
  EXPECT_NE(parsed->diagnostics[0].find("supported root fields are id, name, version, description, protocolVersion, "
                                        "runtime, entry, command, tiles, settingsSchema, and store"),
            std::string::npos);
}

}  // namespace
}  // namespace plivor::plugins
