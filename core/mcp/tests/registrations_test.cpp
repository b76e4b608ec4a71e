// The 37 registrations as a client lists them (names, description bytes, shared schema objects,
// the published schema rules) and as it calls them with empty arguments; and every read call
// of the plugin guide against the input schema its tool publishes.
#include "core/files/temp_dir.hpp"
#include "core/mcp/catalogue/tool_inputs.hpp"
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/guide_tools.hpp"
#include "core/mcp/registrations.hpp"
#include "core/mcp/tests/test_tools.hpp"

#include "core/theme_store/theme_file_digest.hpp"


#include <gtest/gtest.h>

#include <set>

namespace plivor::mcp {
namespace {

using nlohmann::json;

struct Golden {
  const char* name;
  std::size_t bytes;
  const char* sha256;
};
// Sorted by name, as tools/list sends them.
constexpr Golden kGolden[] = {
      {"app_search", 196, "33a44174a6f3efab614bc1bc2f8c774c8783d69b5bb5d0ffbb6ffa90a8f05ee5"},
      {"bar_get_state", 397, "a7a5f244662eb4c2ba00299c020fbe04bd92331258e0a3dc40b7717c3e58ba37"},
      {"bar_screenshot", 824, "0096c79d18b82722ef81fe8bae33f236f0354ffe8522c88861509bf0ce2ca85c"},
      {"bar_set_position", 110, "d24acecde24e917e4cc092379314792b8fcf994badb09bfa388f4aa67296b183"},
      {"bar_ui_state", 411, "ced5fcc66d334f2802949fb51c96acef71b186329ca5dee2a11cfdb4f53a8b02"},
      {"font_list", 557, "37d05045abbef74502007ace20ac16fa718d2174f21e092cbf300d8fed59bf6e"},
      {"plugin_action", 616, "70c7102bdb62a51df2bade8adbdcf4712c8b91bc4e726b51860459f0dfb7e906"},
      {"plugin_call", 335, "05b2a0943b28d277eb74f16a1716f94230f4aa539da48232c5089f0a322b4ba6"},
      {"plugin_commands", 209, "2cf2786501a8bcb192eb04455761ee121ad5a522a545df8bfdce868e921ac354"},
      {"plugin_data", 565, "cea9fd5f383c9a9c953f1b09e86287fa2a4611e24395bc78c39924babd53861f"},
      {"plugin_guide", 1095, "e179bb95d1ff2422ccf8bea37f123a9ab04ebc4b5193d03f613a4bb9823a1fdd"},
      {"plugin_list", 684, "1169066d5abd140aafd4084b26ae526135240172c37a57569e591b53e013b8ce"},
      {"plugin_logs", 1023, "56fd825856901ba66732a3e32817d0414c65833a4b0b9d1014b7c0841c1f0e13"},
      {"plugin_order_set", 183, "e7c8fe7649490791d9a10e9df13e45a607a3c186dc05d73adf780e49a5d00db0"},
      {"plugin_read", 279, "2d61803b00b769a6c89ac6be64190062c9fb4c2436222f2632864970bb3ac32e"},
      {"plugin_reload", 382, "d95762723e05044c0e6962f1a1c0e4cca8bdd7b16a9dde5230426f01ee15761c"},
      {"plugin_remove", 342, "9029d06654fa20b5dc778da99b2a43c9668f6343b363f785189dcdcd75fa77e5"},
      {"plugin_set_active", 402, "b137259f8b9d1a233f1840f8160f3e9f729c61d359f166fafc5e9f7854502f82"},
      {"plugin_set_visible", 307, "9a6c8d0e4b7bf48b20926a3befadb8f0debd666467215c3fb4e81fc82ab32069"},
      {"plugin_write_file", 1114, "e112330108105377b8af125e60cab06a9cd76beae172c3b65503265aa6737f30"},
      {"provider_snapshot", 289, "819eb55932828edb78a0cb1d94b573e9c99b19b428d96b847f6ed084064c2490"},
      {"settings_get", 140, "0338e55850e2027128ede72884e58bba2bdf0b4243810045b626767793c6d574"},
      {"settings_set", 854, "f6634a8c991cd0ebb03cf7b50186ee0a0a426dea347647a4d310f90d0dd3d9c2"},
      {"shortcut_add", 507, "35084a287acaaef24261223c8a8b639bcf57e2edc13a46ebe2e68a24039252f3"},
      {"shortcut_launch", 330, "120d57c162a9df506b66079c5961e4b081dd726a3a95c5020d39c9789d6de63b"},
      {"shortcut_list", 184, "2efe03526eaed285c0cc9df350eeb1f6dd2f73771ed440968faef02f52915ed3"},
      {"shortcut_remove", 46, "9d9148070b83e24f9ee1b31eaf976979d57b9bb250ac64f311eff97dbebd5eea"},
      {"store_detail", 126, "fef66510e3eb6abbb8dbb7132be7a5955f370e08a98050633b991f22c193a321"},
      {"store_install_plugin", 549, "f8a3db8023cc7132ab6efe47a5410fec8f3ad32e52ff90a8f2216b79a7695876"},
      {"store_install_theme", 353, "23be9159f03806490430693d63e4be30eacb6fe8fb34c7f7bd82feeefc359f1c"},
      {"store_overview", 430, "44bf2a3f9203907a654753f6c7bceffcb817e38f51fb098ef1820ff58613d88c"},
      {"store_refresh", 257, "7deeb178514039e6a0683c3c497ab17b4316593975752dd349cfdc8ebffc016a"},
      {"theme_get", 1217, "1483e8a3c5e09ca6e258e2793b17415b83a10703ae49bee5f494d2bae09cf6f4"},
      {"theme_list", 241, "579b309388e7420a33ccd08770c1fe2336a0532f786a47e5701406f526aa96cf"},
      {"theme_remove", 238, "f0cd8f7464e6326fcb9ef40d17d14495e9be839c7e498b7fd1c1ae5222b73a67"},
      {"theme_write", 1183, "48072f08651050d4e9c8ce40164c8fc54eb10582b43dc396eed741f4c05d3d4e"},
      {"ui_kit", 1271, "df8393f4d9cc6549a9ba846f40a18dfa44e7bcca6882e6b926416c83d5fa13aa"},
};

class Registrations : public ::testing::Test {
 protected:
  std::expected<nlohmann::ordered_json, RpcError> call(std::string_view method, json params,
                                                      const char* version = "2025-11-25") {
    return testing::request(server_, method, std::move(params), version);
  }
  json listed(const char* version) {
    auto r = call("tools/list", json::object(), version);
    EXPECT_TRUE(r);
    return r ? json(*r)["tools"] : json();
  }
  std::map<std::string, std::shared_ptr<const ToolDefinition>> definitions() const {
    std::map<std::string, std::shared_ptr<const ToolDefinition>> out;
    for (const auto& d : server_.tool_router().sorted_definitions()) out[d->name] = d;
    return out;
  }
  McpServer server_ = McpServer::create_with_routers("/nonexistent", nullptr, nullptr, {}, nullptr,
                                                     capture::make_capture_channel(), build_tool_router(), PromptRouter{});
};

TEST_F(Registrations, ListingShowsThe37ToolsWithTheirDescriptionsByteForByte) {
  const json tools = listed("2025-11-25");
  ASSERT_EQ(tools.size(), std::size(kGolden));
  std::set<std::string> without_output;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const json& tool = tools[i];
    const std::string description = tool["description"];
    EXPECT_EQ(tool["name"], kGolden[i].name);
    EXPECT_EQ(description.size(), kGolden[i].bytes) << kGolden[i].name;
    EXPECT_EQ(hash::sha256_hex(description), kGolden[i].sha256) << kGolden[i].name;
    for (const char* key : {"title", "icons", "_meta"}) EXPECT_FALSE(tool.contains(key)) << kGolden[i].name << " " << key;
    EXPECT_EQ(tool.contains("annotations"), tool["name"] == "font_list") << kGolden[i].name;
    if (!tool.contains("outputSchema")) without_output.insert(tool["name"]);
  }
  // A 2025-11-25 client refuses a free-value output schema; newer sessions see plugin_call's.
  EXPECT_EQ(without_output, (std::set<std::string>{"bar_screenshot", "bar_ui_state", "plugin_call"}));
  std::set<std::string> newer;
  for (const json& tool : listed("2026-07-28")) {
    if (!tool.contains("outputSchema")) newer.insert(tool["name"]);
  }
  EXPECT_EQ(newer, (std::set<std::string>{"bar_screenshot", "bar_ui_state"}));
}

TEST_F(Registrations, SharedSchemaObjectsArePublishedOnce) {
  auto defs = definitions();
  auto same_input = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) EXPECT_EQ(defs.at(name)->input_schema, defs.at(*names.begin())->input_schema) << name;
  };
  same_input({"plugin_read", "plugin_reload", "plugin_commands", "plugin_remove"});
  same_input({"shortcut_remove", "shortcut_launch"});
  same_input({"plugin_list", "bar_get_state", "provider_snapshot", "theme_list", "shortcut_list", "store_overview",
              "store_refresh"});
  EXPECT_EQ(*defs.at("plugin_list")->input_schema, json::parse(R"({"type":"object","properties":{}})"));
  EXPECT_EQ(defs.at("plugin_read")->input_schema, plugin_id_params_input_schema());
  std::size_t acks = 0;
  for (const auto& [name, def] : defs) acks += def->output_schema == ack_result_output_schema();
  EXPECT_EQ(acks, 12u);
  EXPECT_EQ(defs.at("store_overview")->output_schema, defs.at("store_refresh")->output_schema);
  // The catalogue's table of every tool's input names the same shared objects.
  for (const auto& [name, def] : defs) EXPECT_EQ(def->input_schema, tool_input_schema(name)) << name;
}

TEST_F(Registrations, TheCatalogueAndTheServerListOneDefinitionPerTool) {
  const auto defs = definitions();
  for (const auto& [name, def] : defs) {
    const auto made = tool_definition_of(name);
    ASSERT_TRUE(made) << name;
    EXPECT_EQ(made->to_json(), def->to_json()) << name;
  }
  std::vector<std::string> listed;
  for (const auto& def : catalogue_tool_definitions()) {
    listed.push_back(def.name);
    EXPECT_EQ(def.to_json(), defs.at(def.name)->to_json()) << def.name;
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"app_search", "font_list", "plugin_data", "plugin_guide", "plugin_logs",
                                              "plugin_write_file", "store_detail", "store_install_plugin", "ui_kit"}));
  EXPECT_FALSE(tool_definition_of("nope"));
}

TEST_F(Registrations, BarStateRequiresItsFourteenMembersInOrder) {
  const json& schema = *definitions().at("bar_get_state")->output_schema;
  EXPECT_EQ(schema["required"], json::parse(R"(["layout","zOrder","language","theme","pluginOrder","pluginsHidden",)"
                                            R"("pluginsDeactivated","shortcuts","effects","appearance","popups","mcp",)"
                                            R"("settingsWindow","plugins"])"));
  for (const char* def : {"LayoutConfig", "ZOrder", "ShortcutsConfig", "EffectsConfig", "AppearanceConfig",
                          "PopupsConfig", "McpConfig", "SettingsWindowConfig", "PluginInfoOut"}) {
    EXPECT_TRUE(schema["$defs"].contains(def)) << def;
  }
  EXPECT_EQ(schema["properties"]["pluginsHidden"]["description"], "Tile ids taken off the bar; their plugins keep running.");
}

// Every place a schema keyword holds schemas, so the walk reaches every depth.
void walk_schema(const json& node, const std::string& where, std::vector<std::string>& faults) {
  if (!node.is_object()) {
    faults.push_back(where + " is not an object schema");
    return;
  }
  if (auto it = node.find("properties"); it != node.end()) {
    if (!it->is_object()) {
      faults.push_back(where + "/properties is not an object");
    } else {
      for (const auto& [key, sub] : it->items()) walk_schema(sub, where + "/properties/" + key, faults);
    }
  }
  for (const char* key : {"items", "additionalProperties"}) {
    if (auto it = node.find(key); it != node.end() && !it->is_boolean()) walk_schema(*it, where + "/" + key, faults);
  }
  for (const char* key : {"anyOf", "oneOf", "allOf"}) {
    if (auto it = node.find(key); it != node.end()) {
      for (std::size_t i = 0; i < it->size(); ++i) walk_schema((*it)[i], where + "/" + key + "/" + std::to_string(i), faults);
    }
  }
  if (auto it = node.find("$defs"); it != node.end()) {
    for (const auto& [key, sub] : it->items()) walk_schema(sub, where + "/$defs/" + key, faults);
  }
}

TEST_F(Registrations, EveryPublishedSchemaIsAnObjectSchemaAtEveryDepth) {
  std::vector<std::string> faults;
  std::size_t empty = 0;
  for (const auto& [name, def] : definitions()) {
    for (const auto& [kind, schema] : {std::pair{"input", def->input_schema}, std::pair{"output", def->output_schema}}) {
      if (!schema) continue;
      const std::string where = name + " " + kind;
      walk_schema(*schema, where, faults);
      if (schema == empty_object_schema()) {
        ++empty;
        continue;
      }
      if (schema->value("$schema", "") != "https://json-schema.org/draft/2020-12/schema") faults.push_back(where + " $schema");
      if (schema->contains("title") || schema->contains("description")) faults.push_back(where + " root title/description");
    }
  }
  EXPECT_EQ(empty, 7u);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST_F(Registrations, InstallSchemasMarkWhatMayBeLeftOut) {
  auto defs = definitions();
  const json& plugin = *defs.at("store_install_plugin")->input_schema;
  EXPECT_EQ(plugin["properties"]["confirmModified"]["default"], false);
  EXPECT_EQ(plugin["required"], json::parse(R"(["id","expectedVersion"])"));
  EXPECT_EQ((*defs.at("store_install_theme")->input_schema)["required"], json::parse(R"(["name","expectedVersion"])"));
  EXPECT_EQ(*defs.at("plugin_call")->output_schema, json::parse(R"({"$schema":"https://json-schema.org/draft/2020-12/schema"})"));
}

TEST_F(Registrations, EveryToolCalledWithEmptyArgumentsAnswersOnce) {
  for (const Golden& g : kGolden) {
    auto answer = call("tools/call", {{"name", g.name}, {"arguments", json::object()}});
    if (answer) {
      EXPECT_TRUE(json(*answer).contains("content")) << g.name;
    } else {
      EXPECT_NE(answer.error().message, "tool not found") << g.name;
    }
  }
  auto read = call("tools/call", {{"name", "plugin_read"}, {"arguments", json::object()}});
  ASSERT_TRUE(read);
  EXPECT_EQ(json(*read)["isError"], true);
  ASSERT_EQ(json(*read)["content"].size(), 1u);
  const std::string text = json(*read)["content"][0]["text"];
  EXPECT_TRUE(text.starts_with("failed to deserialize parameters: ")) << text;
  EXPECT_NE(text.find("`id`"), std::string::npos) << text;

  const struct {
    const char* tool;
    json arguments;
    int code;
    const char* message;
  } errors[] = {
      {"store_overview", json::object(), -32603, "the Community Store client is not available"},
      {"store_detail", {{"kind", "plugin"}, {"id", "a"}}, -32603, "the Community Store client is not available"},
      {"theme_list", json::object(), -32603, "the configuration is not available"},
      {"theme_remove", {{"name", "x"}}, -32603, "the configuration is not available"},
      {"shortcut_list", json::object(), -32603, "the configuration is not available"},
      {"app_search", {{"query", ""}}, -32603, "the shortcut service is not running; restart plivor"},
  };
  for (const auto& e : errors) {
    auto answer = call("tools/call", {{"name", e.tool}, {"arguments", e.arguments}});
    ASSERT_FALSE(answer) << e.tool;
    EXPECT_EQ(answer.error().code, e.code) << e.tool;
    EXPECT_EQ(answer.error().message, e.message) << e.tool;
  }
  // Arguments decode before anything else: a missing name is the decoding failure.
  auto remove = call("tools/call", {{"name", "theme_remove"}, {"arguments", json::object()}});
  ASSERT_TRUE(remove);
  EXPECT_EQ(json(*remove)["isError"], true);
}

TEST_F(Registrations, StoreToolsWithAClientReachTheirBodies) {
  files::TempDir data("plivor-registrations-store");
  auto client = std::make_shared<store::StoreClient>();
  client->data_dir = data.path();
  client->host_os = "linux";
  McpServer with_client = McpServer(server_).with_store_client(client);
  auto answer = testing::request(with_client, "tools/call", {{"name", "store_overview"}});
  ASSERT_TRUE(answer) << answer.error().message;
  const json view = json(*answer)["structuredContent"];
  EXPECT_EQ(view["catalogState"], "unavailable");
  EXPECT_EQ(view["entries"], json::array());
  EXPECT_EQ(view["hostOs"], "linux");
}

// The subset of JSON Schema the published schemas use.
bool accepts(const json& schema, const json& value, const json& root, std::string& why) {
  if (auto ref = schema.find("$ref"); ref != schema.end()) {
    const std::string path = *ref;
    return accepts(root["$defs"][path.substr(std::string("#/$defs/").size())], value, root, why);
  }
  for (const char* key : {"anyOf", "oneOf"}) {
    if (auto it = schema.find(key); it != schema.end()) {
      bool any = false;
      for (const auto& sub : *it) any = any || accepts(sub, value, root, why);
      if (!any) return false;
    }
  }
  if (auto type = schema.find("type"); type != schema.end()) {
    auto is = [&](const std::string& t) {
      return (t == "object" && value.is_object()) || (t == "array" && value.is_array()) ||
             (t == "string" && value.is_string()) || (t == "integer" && value.is_number_integer()) ||
             (t == "number" && value.is_number()) || (t == "boolean" && value.is_boolean()) ||
             (t == "null" && value.is_null());
    };
    bool ok = false;
    if (type->is_string()) ok = is(*type);
    for (const auto& t : type->is_array() ? *type : json::array()) ok = ok || is(t);
    if (!ok) return why = "type " + type->dump() + " for " + value.dump(), false;
  }
  if (auto e = schema.find("enum"); e != schema.end() && std::find(e->begin(), e->end(), value) == e->end()) {
    return why = value.dump() + " not in " + e->dump(), false;
  }
  if (value.is_object()) {
    for (const auto& key : schema.value("required", json::array())) {
      if (!value.contains(key)) return why = "missing " + key.dump(), false;
    }
    const json properties = schema.value("properties", json::object());
    for (const auto& [key, sub] : value.items()) {
      if (properties.contains(key)) {
        if (!accepts(properties[key], sub, root, why)) return false;
      } else if (schema.value("additionalProperties", json(true)) == false) {
        return why = "unknown " + key, false;
      }
    }
  }
  if (value.is_array()) {
    if (schema.contains("minItems") && value.size() < schema["minItems"]) return why = "too few items", false;
    if (schema.contains("maxItems") && value.size() > schema["maxItems"]) return why = "too many items", false;
    if (auto items = schema.find("items"); items != schema.end()) {
      for (const auto& item : value) {
        if (!accepts(*items, item, root, why)) return false;
      }
    }
  }
  return true;
}

TEST_F(Registrations, EveryReadCallOfTheGuideNamesARegisteredToolThatAcceptsItsArguments) {
  const json& guide = bundled_guide();
  std::vector<json> reads;
  for (const auto& step : guide["goldenPath"]) {
    for (const auto& r : step["read"]) reads.push_back(r);
  }
  for (const auto& topic : guide["capabilities"]["topics"]) {
    for (const auto& r : topic["read"]) reads.push_back(r);
  }
  EXPECT_EQ(reads.size(), 36u);
  auto defs = definitions();
  for (const auto& r : reads) {
    auto it = defs.find(r["tool"]);
    ASSERT_NE(it, defs.end()) << r.dump();
    const json& schema = *it->second->input_schema;
    std::string why;
    EXPECT_TRUE(accepts(schema, r["arguments"], schema, why)) << r.dump() << ": " << why;
  }
}

TEST(LazyRouters, TheServerBuildsItsRoutersOnTheFirstRequestThatNeedsThem) {
  McpServer server = McpServer::create("/nonexistent", nullptr, nullptr, {}, nullptr, capture::make_capture_channel());
  const McpServer copy = server;
  EXPECT_FALSE(server.routers_built());
  ASSERT_TRUE(testing::request(server, "initialize", {{"protocolVersion", "2025-11-25"}, {"capabilities", json::object()}, {"clientInfo", {{"name", "t"}, {"version", "1"}}}}));
  ASSERT_TRUE(testing::request(server, "ping", json::object()));
  EXPECT_FALSE(server.routers_built());
  auto listed = testing::request(copy, "tools/list", json::object());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(server.routers_built());  // the copies share one build
  EXPECT_EQ(json(*listed)["tools"].size(), std::size(kGolden));
  EXPECT_EQ(&server.tool_router(), &copy.tool_router());
}

}  // namespace
}  // namespace plivor::mcp
