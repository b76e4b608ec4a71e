/*
 * Checks the JSON Schema generated from the theme contract, first by its structure and then by its
 * verdicts on real documents. The structural tests feed theme_document_schema the compiled-in
 * contract, an empty one and malformed ones, and compare counts, keys and whole sub-schemas. The
 * last test writes schema and documents to files and hands them to a Python validator, so a schema
 * that looks right but judges wrongly is caught too. Counts are exact on purpose: a change to the
 * contract's tokens or settings has to be reflected here.
 */
#include "core/themes/theme_schema.hpp"

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/json/writer.hpp"
#include "core/theme_store/tests/theme_test_support.hpp"
#include "core/theme_store/theme_file_store.hpp"
#include "core/themes/token_documents.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::themes {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// nlohmann's default object type iterates in sorted key order, so the lists expected from this
// helper are alphabetical, not in the order the schema was built.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(ThemeSchema, ShapeFromTheCompiledInContract) {
  const json schema = theme_document_schema(theme_contract());
  EXPECT_EQ(schema, theme_document_schema(theme_contract()));
  // Building twice and comparing the file text as well shows that the output is reproducible byte
  // for byte.
  EXPECT_EQ(plivor::json::to_file_text(schema), plivor::json::to_file_text(theme_document_schema(theme_contract())));
  EXPECT_EQ(keys_of(schema),
            (std::vector<std::string>{"$comment", "$defs", "$ref", "$schema", "description", "title", "x-entrypoints"}));
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(schema["title"], "Plivor theme document");

  const json& drop_in = schema["$defs"]["dropIn"];
  const json& properties = drop_in["properties"];
  // The count includes "meta" and "settings", leaving 369 tokens. An empty contract gives 260
  // properties, so the compiled-in one adds 111, which matches the 112 required names below less
  // "settings".
  EXPECT_EQ(properties.size(), 371u);
  const auto keys = keys_of(properties);
  // Token names start with a hyphen, which sorts before letters, so these two non-token keys come
  // last.
  EXPECT_EQ(keys[keys.size() - 2], "meta");
  EXPECT_EQ(keys.back(), "settings");
  EXPECT_EQ(properties["settings"]["properties"].size(), 24u);
  for (const char* absent : {"--pv-alert-color", "--pv-avatar-size"}) EXPECT_FALSE(properties.contains(absent)) << absent;
  const std::string pattern = drop_in["patternProperties"].begin().value()["pattern"];
  EXPECT_EQ(pattern.size(), 28u);
  EXPECT_EQ(pattern, properties["--pv-accent"]["pattern"].get<std::string>());
  // The doubled backslashes show that the pattern holds the escapes as text for the regex engine
  // to read, and not raw control characters.
  EXPECT_NE(plivor::json::to_compact(schema).find(R"(\\u0000-\\u001F\\u007F)"), std::string::npos);

  const json& bundled = schema["$defs"]["bundled"]["allOf"];
  ASSERT_EQ(bundled.size(), 2u);
  // A bundled theme must satisfy everything a drop-in must; the second part of allOf then adds the
  // names that may not be missing.
  EXPECT_EQ(bundled[0], (json{{"$ref", "#/$defs/dropIn"}}));
  EXPECT_EQ(bundled[1]["required"].size(), 112u);
  EXPECT_EQ(bundled[1]["required"].back(), "settings");
  EXPECT_EQ(bundled[1]["properties"]["settings"]["required"].size(), 24u);
}

TEST(ThemeSchema, TokenAndSettingSchemasCarryTheContract) {
  const json schema = theme_document_schema(theme_contract());
  const json& properties = schema["$defs"]["dropIn"]["properties"];
  const json opacity = properties["--pv-bar-opacity"];
  EXPECT_EQ(keys_of(opacity),
            (std::vector<std::string>{"default", "description", "minLength", "pattern", "type", "x-consumers", "x-cssAllowed",
                                      "x-cssConsumers", "x-dependencies", "x-group", "x-scope", "x-themeable",
                                      "x-tokenType"}));
  EXPECT_EQ(opacity["default"], "92%");
  // The range is carried as an annotation only. The value is a string such as "92%", and JSON
  // Schema's "minimum" applies only to numbers, so putting it there would check nothing.
  EXPECT_EQ(opacity["x-cssAllowed"], (json{{"maximum", 100}, {"minimum", 0}, {"syntax", "<percentage>"}}));
  EXPECT_EQ(opacity["x-dependencies"], json::array());
  EXPECT_FALSE(opacity.contains("minimum"));

  const json& gap = properties["--pv-accordion-gap"];  // a census token with a null default
  // A null default is omitted, because writing it would announce null as the default of a string
  // property.
  EXPECT_FALSE(gap.contains("default"));
  EXPECT_TRUE(gap.contains("x-contextualDefaults"));
  EXPECT_EQ(gap["x-scope"], "component");

  const json& settings = properties["settings"]["properties"];
  EXPECT_EQ(settings["appearance.barChrome"],
            (json{{"default", "card"}, {"description", "Bar outline and shadow chrome."}, {"enum", {"card", "flat"}},
                  {"type", "string"}}));
  EXPECT_EQ(settings["effects.hoverPeek.delayMs"],
            (json{{"default", 400}, {"description", "Delay before a tile hover preview opens."}, {"maximum", 2000},
                  {"minimum", 100}, {"type", "integer"}, {"x-unit", "ms"}}));
  // The default 0 lies outside 400 to 2400, so anyOf admits it as a special value beside the
  // range. A width of 100 matches neither branch.
  EXPECT_EQ(settings["layout.maxWidth"],
            (json{{"anyOf", json::array({json{{"enum", {0}}}, json{{"maximum", 2400}, {"minimum", 400}, {"type", "integer"}}})},
                  {"default", 0}, {"description", "Full-bar width cap; 0 means unlimited."}, {"type", "integer"},
                  {"x-unit", "px"}}));
}

TEST(ThemeSchema, MissingSectionsShrinkTheDocument) {
  const json bare = theme_document_schema(json::object());
  const json& properties = bare["$defs"]["dropIn"]["properties"];
  EXPECT_EQ(properties.size(), 258u + 2u);  // the census is still read
  EXPECT_EQ(properties["settings"]["properties"], json::object());
  EXPECT_EQ(bare["$defs"]["bundled"]["allOf"][1]["required"], json::array({"settings"}));
  // With no settings in the contract the block itself stays required, but nothing inside it is.
  EXPECT_EQ(bare["$defs"]["bundled"]["allOf"][1]["properties"]["settings"]["required"], json::array());

  // Each entry here has the wrong type: a number as a token value, a string where a setting record
  // belongs, and a number as a type name. The generator drops what it cannot use and falls back to
  // a plain string schema instead of failing.
  const json odd = theme_document_schema(
      json{{"baseTokens", {{"--pv-x", 5}}}, {"settings", {{"allowedPaths", {{"zOrder", "top"}, {"a.b", {{"type", 3}}}}}}}});
  const json& odd_properties = odd["$defs"]["dropIn"]["properties"];
  EXPECT_EQ(odd_properties["--pv-x"], (json{{"minLength", 1}, {"pattern", std::string(theme_value_pattern)}, {"type", "string"}}));
  EXPECT_EQ(odd_properties["settings"]["properties"]["zOrder"], (json{{"type", "string"}}));
  EXPECT_EQ(odd_properties["settings"]["properties"]["a.b"], (json{{"type", "string"}}));
  // A contract that is not even an object behaves like an empty one: 258 census tokens plus "meta"
  // and "settings".
  EXPECT_EQ(theme_document_schema(json("not a contract"))["$defs"]["dropIn"]["properties"].size(), 260u);

  // Null values and sources that are not objects add no key to the target. The number 1.0 must
  // keep its fraction, which the text comparison shows and a value comparison would not.
  json record = {{"a", nullptr}, {"b", 1.0}};
  json target = json::object();
  copy_annotation(record, "a", target, "x-a");
  copy_annotation(record, "b", target, "x-b");
  copy_annotation(json::array(), "b", target, "x-c");
  EXPECT_EQ(plivor::json::to_compact(target), R"({"x-b":1.0})");
}

// The schema as the validator of a real JSON Schema implementation sees it.
TEST(ThemeSchema, RealValidatorJudgesThemesWithIt) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  files::TempDir dir("plivor-theme-schema");
  int count = 0;
  // The counter gives every document its own file, so earlier paths stay valid while a command
  // line is being put together.
  auto put = [&](const std::string& text) {
    const fs::path path = dir.path() / ("doc-" + std::to_string(count++) + ".json");
    testing::put_file(path, text);
    return path.string();
  };
  // The schema path goes first and the documents follow in order; the output is one "valid" or
  // "invalid" line per document in the same order, which is what the expected strings rely on.
  auto verdicts = [&](const json& schema, const std::vector<std::string>& documents) {
    std::string command = "/usr/bin/python3 " + std::string(plivor::source_dir()) +
                          "/core/config/tests/fixtures/validate_schema.py " + put(plivor::json::to_file_text(schema));
    for (const std::string& d : documents) command += " " + put(d);
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose waits for the script and returns its exit status, so the script has to exit with 0
    // even when documents are invalid. If the pipe never opened, the -1 fails the check.
    EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0);
    return output;
  };

  json schema = theme_document_schema(theme_contract());
  std::vector<std::string> exported;
  std::string all_valid;
  for (const char* name : {"default", "paper", "terminal", "topbar"}) {
    // Nothing is ever written to this data directory, so the four themes load in their compiled-in
    // form.
    const auto doc = load_theme_document(dir.path() / "data", name);
    ASSERT_TRUE(doc) << doc.error().text();
    exported.push_back(*serialize_theme_document(*doc));
    all_valid += "valid\n";
  }
  // Dropping a single setting separates the two definitions: a bundled theme must list them all,
  // while a drop-in may leave any out. The same document is therefore invalid in the first run and
  // valid in the second.
  json partial_settings = json::parse(exported[0]);
  partial_settings["settings"].erase("zOrder");
  exported.push_back(partial_settings.dump());

  json bundled = schema;
  // Repointing the root reference selects the stricter definition; the shared definitions stay as
  // they are.
  bundled["$ref"] = "#/$defs/bundled";
  EXPECT_EQ(verdicts(bundled, exported), all_valid + "invalid\n");
  // Unknown names under "--pv-" are refused, as "--pv-accentx" shows, while other prefixes such as
  // "--myplugin-accent" pass, and so do "--PV-x" and a bare "--pv". A name of just "--" fails.
  // Extra "meta" fields are tolerated, but an empty meta name is not.
  EXPECT_EQ(verdicts(schema, {exported[0], partial_settings.dump(), R"({"--pv-alert-color": "red"})",
                              R"({"--pv-accentx": "red"})", R"({"--myplugin-accent": "red"})",
                              R"({"--PV-x": "1px", "--pv": "1px"})", R"({"--": "red"})", R"({"--pv-accent": "red; x"})",
                              R"({"--pv-accent": ""})", R"({"settings": {"layout.maxWidth": 100}})",
                              R"({"settings": {"layout.maxWidth": 0}})", R"({"settings": {"layout.maxWidth": 400}})",
                              R"({"settings": {"language": "de"}})", R"({"meta": {"name": "N", "extra": 1}})",
                              R"({"meta": {"name": ""}})"}),
            "valid\nvalid\ninvalid\ninvalid\nvalid\nvalid\ninvalid\ninvalid\ninvalid\ninvalid\nvalid\nvalid\ninvalid\nvalid\n"
            "invalid\n");
}

}  // namespace
}  // namespace plivor::themes
