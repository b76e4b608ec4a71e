/*
 * Checks the JSON Schema of the configuration in two ways. The first test builds the document in
 * memory and compares selected parts of it, such as defaults, descriptions and nullability. The
 * second writes the schema and six sample documents to a temporary folder, runs a Python script on
 * them and compares the printed verdicts with the expected ones, so it depends on the script
 * printing one line per document in argument order.
 */
#include "core/config/config_schema.hpp"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "core/config/config_json.hpp"
#include "core/json/writer.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::config {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(ConfigSchema, DocumentShape) {
  // The document is const, so operator[] must be given a key that exists; keys expected to be
  // absent are tested with contains instead.
  const json doc = config_schema_document();
  EXPECT_EQ(doc, config_schema_document());  // the same at every call
  EXPECT_EQ(doc["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(doc["title"], "PlivorConfig");
  EXPECT_EQ(doc["description"], "Persistent user configuration, stored at [`PlivorPaths::config_file`].");
  EXPECT_EQ(doc["additionalProperties"], false);
  EXPECT_FALSE(doc.contains("required"));
  EXPECT_EQ(doc["properties"].size(), 18u);
  // nlohmann::json keeps object keys sorted, so this is the alphabetically first property, not the
  // first one declared.
  EXPECT_EQ(doc["properties"].begin().key(), "appearance");
  EXPECT_EQ(doc["$defs"].size(), 27u);
  EXPECT_FALSE(doc["$defs"].contains("PlivorConfig"));

  const auto& p = doc["properties"];
  // Comparing the whole object also proves that no description stands beside the reference.
  EXPECT_EQ(p["audio"], (json{{"$ref", "#/$defs/AudioConfig"}, {"default", audio_config_to_value(AudioConfig{})}}));
  EXPECT_EQ(p["layout"]["description"], "Bar layout: position (top|bottom), zone variant, and zone sizing.");
  EXPECT_EQ(doc["$defs"]["LayoutConfig"]["description"], "Bar layout: position, zone variant, and zone sizing.");
  EXPECT_EQ(p["layout"]["default"]["monitor"], nullptr);
  EXPECT_EQ(p["settingsWindow"]["default"], (json{{"width", 960}, {"height", 680}, {"x", nullptr}, {"y", nullptr}}));
  EXPECT_EQ(p["plugins"], (json{{"type", "object"},
                                {"additionalProperties", json::object()},
                                {"default", json::object()},
                                {"description",
                                 "Per-plugin settings, keyed by stable plugin id. The values belong to\n"
                                 "the plugins (free-form JSON); the core only persists them."}}));

  const auto& defs = doc["$defs"];
  for (const char* silent : {"AudioConfig", "AudioLevel"}) {
    EXPECT_FALSE(defs[silent].contains("description")) << silent;
    for (const auto& [key, member] : defs[silent]["properties"].items()) EXPECT_FALSE(member.contains("description")) << key;
  }
  EXPECT_FALSE(defs["AppearanceConfig"]["properties"]["tileChrome"].contains("description"));
  EXPECT_FALSE(defs["HoverMagnify"]["properties"]["enabled"].contains("description"));
  // Only MonitorPreference has required members, which is why monitor.json below, with an id but
  // no label, is judged invalid.
  for (const auto& [name, def] : defs.items()) {
    EXPECT_EQ(def.contains("required"), name == "MonitorPreference") << name;
  }
  EXPECT_EQ(defs["MonitorPreference"]["required"], json::array({"id", "label"}));
  EXPECT_EQ(defs["ShortcutEntry"]["properties"]["id"]["default"], "");
  EXPECT_FALSE(defs["ShortcutEntry"]["properties"]["separator"].contains("default"));
  // An optional object is written as anyOf with null as its second branch, while an optional
  // integer lists both type names in one array.
  EXPECT_EQ(defs["ShortcutEntry"]["properties"]["special"]["anyOf"][1], (json{{"type", "null"}}));
  EXPECT_EQ(defs["SettingsWindowConfig"]["properties"]["x"]["type"], json::array({"integer", "null"}));
  EXPECT_EQ(defs["RenderingMode"]["oneOf"][0]["description"],
            "Use native graphics when a DRM render node exists, otherwise Mesa\nsoftware rendering.");
  EXPECT_EQ(defs["McpConfig"]["properties"]["enabled"]["description"],
            "Serve the MCP endpoint (`http://127.0.0.1:<port>/mcp`) at startup.");
  EXPECT_EQ(defs["PopupPosition"]["enum"].size(), 6u);
  EXPECT_EQ(defs["AudioLevel"]["properties"]["volume"],
            (json{{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}, {"default", 100}}));
}

// A real validator checks the schema against the 2020-12 meta-schema and judges documents.
TEST(ConfigSchema, RealValidatorAcceptsTheDefaultDocument) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const fs::path dir = fs::temp_directory_path() / ("plivor-schema-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The unnamed stream is destroyed at the end of its statement, so the file is flushed and closed
  // before its path reaches the command line.
  auto put = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  // ranges.json is valid here although loading refuses a margin of 65: the schema checks shapes
  // and types, and the narrower limits are left to the validation at load.
  const struct {
    const char* name;
    std::string text;
    const char* verdict;
  } documents[] = {
      {"default.json", config_file_text(PlivorConfig::defaults()), "valid"},
      {"ranges.json", R"({"layout":{"margin":65},"mcp":{"port":80},"effects":{"hoverPeek":{"delayMs":50}}})", "valid"},
      {"plugins.json", R"({"plugins":{"a":null,"b":[1]},"audio":{"plugins":{"x":{"volume":5}}}})", "valid"},
      {"unknown.json", R"({"layout":{"colour":"red"}})", "invalid"},
      {"level.json", R"({"audio":{"plugins":{"x":5}}})", "invalid"},
      {"monitor.json", R"({"layout":{"monitor":{"id":"a"}}})", "invalid"},
  };
  // The schema path comes first, then the documents in table order; expected grows in the same
  // loop so that both orders agree.
  std::string command = "/usr/bin/python3 " + std::string(plivor::source_dir()) + "/core/config/tests/fixtures/validate_schema.py " +
                        put("schema.json", plivor::json::to_file_text(config_schema_document()));
  std::string expected;
  for (const auto& d : documents) {
    command += " " + put(d.name, d.text);
    expected += std::string(d.verdict) + "\n";
  }
  // The output is read to its end before pclose, since a child blocked on a full pipe would never
  // exit.
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // The script has to exit with 0 even though some documents are invalid; those verdicts show only
  // in the output.
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(output, expected);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace plivor::config
