/*
 * Pins the exact wording, order and severity of what manifest parsing reports. Input text goes
 * through parse_manifest, which either refuses the whole manifest or returns it with diagnostics
 * for the parts it ignored; single tile elements go straight to parse_tile_def through a helper.
 * The last test writes folders to disk and goes through load_plugin_folder, where the file itself
 * is refused before its content matters. Messages are compared as full strings, so a change of
 * wording or of check order shows up here.
 */
#include "core/plugins/manifest/manifest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/temp_dir.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/manifest/tile_def.hpp"

namespace plivor::plugins {
namespace {

using nlohmann::json;

// Builds a manifest that is valid by default. extra is pasted in as raw JSON members after tiles,
// so a test can add repeated or wrongly typed members, and offsets found in manifest_with("") also
// hold for a manifest with extras.
std::string manifest_with(const std::string& extra, const std::string& tiles = R"([{"id":"t","name":"T"}])") {
  return R"({"id":"demo","name":"Demo","version":"1.0","protocolVersion":1,"runtime":"python","entry":"main.py","tiles":)" +
         tiles + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(ParseManifest, Errors) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string json_error = "p.json is not a valid manifest: ";
  // Two message forms appear: JSON and type errors carry a position, while broken manifest rules
  // such as an unsupported version or no usable tile do not. A wrongly typed value is reported at
  // its last character: in {"id":null} the null fills columns 7 to 10, hence column 10. A missing
  // field is reported at the closing brace. 4294967296 is one more than a u32 can hold.
  const std::vector<Case> cases = {
      {"{}", json_error + "missing field `id` at line 1 column 2"},
      {R"({"id":"a","name":"A","version":"1","runtime":"exec"})",
       json_error + "missing field `protocolVersion` at line 1 column 52"},
      {"[1]", json_error + "invalid type: sequence, expected struct RawPluginManifest at line 1 column 3"},
      {"\"x\"", json_error + "invalid type: string \"x\", expected struct RawPluginManifest at line 1 column 3"},
      {"\xEF\xBB\xBF{}", json_error + "expected value at line 1 column 1"},
      {"// c\n{}", json_error + "expected value at line 1 column 1"},
      {R"({"id":null})", json_error + "invalid type: null, expected a string at line 1 column 10"},
      {manifest_with(R"("x":1)").replace(manifest_with("").find("\"protocolVersion\":1"), 19, R"("protocolVersion":2)"),
       "invalid manifest p.json: protocolVersion 2 is not supported (this plivor speaks version 1)"},
      {R"({"protocolVersion":1.0})", json_error + "invalid type: floating point `1.0`, expected u32 at line 1 column 22"},
      {R"({"protocolVersion":"1"})", json_error + "invalid type: string \"1\", expected u32 at line 1 column 22"},
      {R"({"protocolVersion":-1})", json_error + "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"protocolVersion":4294967296})",
       json_error + "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"runtime":"Python"})",
       json_error + "unknown variant `Python`, expected `python` or `exec` at line 1 column 19"},
      {R"({"runtime":5})", json_error + "expected value at line 1 column 12"},
      {R"({"name":"a","name":"b"})", json_error + "duplicate field `name` at line 1 column 22"},
      {manifest_with("") + " x", json_error + "trailing characters at line 1 column 134"},
      {manifest_with("", "[]"), "invalid manifest p.json: \"tiles\" must contain at least one tile"},
      {manifest_with("", R"([{"name":"x"}])"), "invalid manifest p.json: \"tiles\" must contain at least one tile"},
      {manifest_with("", R"(5)"), json_error + "invalid type: integer `5`, expected a sequence at line 1 column 109"},
      {std::string(200, '[') + std::string(200, ']'), json_error + "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text, "p.json");
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().text(), c.error) << c.text;
  }
}

TEST(ParseManifest, Validation) {
  struct Case {
    std::string id;
    bool ok;
  };
  // A lone hyphen or digit is a valid id; upper case, underscore, non-ASCII letters and the empty
  // string are not.
  for (const auto& c : std::vector<Case>{{"Demo", false}, {"a_b", false}, {"\xC3\xA9", false}, {"", false},
                                         {"-", true}, {"0", true}, {"my-plugin-2", true}}) {
    std::string text = manifest_with("");
    // The search includes the quotes and is case-sensitive, so it hits the id value and not the
    // name "Demo"; 6 is the length of "demo" with its quotes.
    text.replace(text.find("\"demo\""), 6, "\"" + c.id + "\"");
    auto m = parse_manifest(text, "p.json");
    EXPECT_EQ(bool(m), c.ok) << c.id;
    if (!c.ok) {
      EXPECT_EQ(m.error().text(), "invalid manifest p.json: id \"" + c.id + "\" must be non-empty and contain only [a-z0-9-]");
    }
  }
  // Spells the runtime as an object with one null member, a form accepted beside the plain string.
  // No entry is given, since the exec runtime starts from command.
  auto exec = [](const std::string& command) {
    return parse_manifest(R"({"id":"a","name":"A","version":"1","protocolVersion":1,"runtime":{"exec":null},)"
                          R"("tiles":[{"id":"t","name":"T"}])" + command + "}", "p.json");
  };
  // Just the first element has to be non-empty; an empty later argument is legal.
  EXPECT_TRUE(exec(R"(,"command":["a",""])"));
  auto empty_program = exec(R"(,"command":[""])");
  ASSERT_FALSE(empty_program);
  EXPECT_EQ(empty_program.error().text(),
            "invalid manifest p.json: runtime \"exec\" requires a program as the first \"command\" element; it is empty");
  // One element that is not a string makes the whole command count as absent, so the error is the
  // one for a missing array. Under the python runtime the same command yields a diagnostic and the
  // manifest still loads.
  auto bad = exec(R"(,"command":["a",1])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid manifest p.json: runtime \"exec\" requires a non-empty \"command\" array");
  // An empty entry is treated like a missing one.
  auto python_empty = parse_manifest(manifest_with("").replace(manifest_with("").find("\"main.py\""), 9, "\"\""), "p");
  ASSERT_FALSE(python_empty);
  EXPECT_EQ(python_empty.error().text(), "invalid manifest p: runtime \"python\" requires an \"entry\" script file");
  // The entry is joined to the plugin folder: it may not leave it or look like an option.
  struct Entry {
    std::string entry;  // as it stands in the JSON text
    std::string error;
  };
  const std::string up = " is not allowed: entry must not contain \"..\"; use a script path relative to the plugin folder";
  // The rules cover "..", absolute paths and a leading hyphen, which an interpreter could read as
  // an option. In the last case the JSON text holds doubled backslashes, so the parsed entry is
  // a\..\..\x.py and the ".." between backslashes is still found; the message escapes the value
  // again and so matches the JSON spelling.
  for (const auto& [entry, error] : std::vector<Entry>{
           {"../x.py", "entry \"../x.py\"" + up},
           {"a/../../x.py", "entry \"a/../../x.py\"" + up},
           {"/etc/x.py", "entry \"/etc/x.py\" is not allowed: entry must be a relative path inside the plugin folder; use "
                         "a script path relative to the plugin folder"},
           {"-m.py", "entry \"-m.py\" is not allowed: entry must not begin with \"-\"; use a script path relative to the "
                     "plugin folder"},
           {"a\\\\..\\\\..\\\\x.py", "entry \"a\\\\..\\\\..\\\\x.py\"" + up},
       }) {
    std::string text = manifest_with("");
    text.replace(text.find("\"main.py\""), 9, "\"" + entry + "\"");
    auto refused = parse_manifest(text, "p");
    ASSERT_FALSE(refused) << entry;
    EXPECT_EQ(refused.error().text(), "invalid manifest p: " + error) << entry;
  }
  std::string nested = manifest_with("");
  nested.replace(nested.find("\"main.py\""), 9, "\"src/main.py\"");
  EXPECT_TRUE(parse_manifest(nested, "p"));
}

TEST(ParseManifest, DiagnosticsInOrder) {
  // Diagnostics come in a fixed order, not in file order: unknown root fields, then description,
  // then command, then tiles. Unknown names are sorted by byte, which puts Alpha before zeta, and
  // the repeated zeta is named once instead of being refused the way a repeated known field is.
  // store produces no line.
  auto m = parse_manifest(
      manifest_with(R"("zeta":1,"Alpha":2,"zeta":3,"description":5,"command":["a",1],"store":{"x":1},"settingsSchema":{"type":"object"})",
                    R"([{"id":"a","name":"A"},{"id":"b","name":"B"},{"id":"a","name":"A2"}])"),
      "p.json");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->diagnostics,
            (std::vector<std::string>{
                "unknown root fields Alpha, zeta were ignored; supported root fields are id, name, version, "
                "description, protocolVersion, runtime, entry, command, tiles, settingsSchema, and store",
                "description was ignored; use a string", "command was ignored; use an array of strings",
                "the later tile with duplicate id \"a\" was ignored; use unique tile ids"}));
  EXPECT_FALSE(m->description);
  // Of the tiles a, b, a the first a stays and the later one goes, so b keeps its place at
  // position 1.
  ASSERT_EQ(m->tiles.size(), 2u);
  EXPECT_EQ(m->tiles[1].id, "b");
  EXPECT_EQ(*m->settings_schema, json({{"type", "object"}}));
  // An explicit null counts as absent for these optional members, so nothing is reported.
  auto nulls = parse_manifest(manifest_with(R"("description":null,"command":null,"settingsSchema":null)"), "p");
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->diagnostics.empty());
  EXPECT_FALSE(nulls->settings_schema);
  // A number as entry is read as no entry at all, which the python runtime turns from a diagnostic
  // into a refusal.
  auto entry_number = parse_manifest(manifest_with("").replace(manifest_with("").find("\"main.py\""), 9, "5"), "p");
  ASSERT_FALSE(entry_number);
  EXPECT_EQ(entry_number.error().text(), "invalid manifest p: runtime \"python\" requires an \"entry\" script file");
}

// Parses one element as tiles[0] with a fresh diagnostics list and returns the lines it produced;
// the tile goes to out when the caller passes one. The element must be well-formed JSON, because
// json::parse throws otherwise.
std::vector<std::string> tile_lines(const std::string& element, std::optional<PluginTileDef>* out = nullptr) {
  Diagnostics d;
  auto t = parse_tile_def(0, json::parse(element), d);
  if (out) *out = t;
  return d;
}

TEST(TileDef, DroppedElements) {
  struct Case {
    std::string element;
    std::string reason;
  };
  // The first problem ends the parse, so each element yields exactly one line. Members are visited
  // in key order and id sorts before name, so with both wrong the id is blamed. The unknown zz is
  // not mentioned, because the missing id drops the tile first.
  for (const auto& c : std::vector<Case>{
           {R"("clock")", "invalid type: string \"clock\", expected struct RawPluginTileDef"},
           {R"({"id":5,"name":"x"})", "invalid type: integer `5`, expected a string"},
           {R"({"id":5,"name":6})", "invalid type: integer `5`, expected a string"},
           {R"({"id":"a","name":1.5})", "invalid type: floating point `1.5`, expected a string"},
           {R"({})", "missing field `id`"},
           {R"({"name":"x","zz":1})", "missing field `id`"},
           {R"({"id":"x"})", "missing field `name`"},
           {R"(2e0)", "invalid type: floating point `2.0`, expected struct RawPluginTileDef"},
           {R"(1e300)", "invalid type: floating point `1e300`, expected struct RawPluginTileDef"},
       }) {
    std::optional<PluginTileDef> t;
    auto lines = tile_lines(c.element, &t);
    EXPECT_FALSE(t) << c.element;
    EXPECT_EQ(lines, std::vector<std::string>{"tiles[0] was ignored (" + c.reason + "); use an object with string id and name"})
        << c.element;
  }
}

TEST(TileDef, LenientKeys) {
  const std::string p = "tiles[0] (\"c\").";
  struct Case {
    std::string members;
    std::vector<std::string> lines;
  };
  const std::string css = " was ignored; use a simple CSS color of at most 128 characters";
  // A bad optional member costs that member and never the tile. Enum names are case-sensitive and
  // may also be written as an object whose single member is null, so {"l":null} works while
  // {"l":true}, an empty object and two members do not. The last case fixes the order of lines:
  // unknown fields, wrong types, then the iconSvg size and the accent checks, which run after all
  // members are read.
  for (const auto& c : std::vector<Case>{
           {R"("tileScale":"M")", {p + "tileScale was ignored; use \"s\", \"m\", or \"l\""}},
           {R"("tileScale":{"l":null})", {}},
           {R"("tileScale":{"l":true})", {p + "tileScale was ignored; use \"s\", \"m\", or \"l\""}},
           {R"("tileScale":{})", {p + "tileScale was ignored; use \"s\", \"m\", or \"l\""}},
           {R"("tileScale":{"s":null,"m":null})", {p + "tileScale was ignored; use \"s\", \"m\", or \"l\""}},
           {R"("tile":{"flat":null},"hasFlyout":null)", {}},
           {R"("hasFlyout":"true")", {p + "hasFlyout was ignored; use true or false"}},
           {R"("hasFlyout":1)", {p + "hasFlyout was ignored; use true or false"}},
           {R"("accent":"")", {p + "accent" + css}},
           {R"("accent":"red;x")", {p + "accent" + css}},
           {R"j("accent":"url(file:x)")j", {p + "accent" + css}},
           {R"j("accent":"URL( 'https://x")j", {}},
           {R"j("accent":"var(--pv-accent)")j", {}},
           {R"("accent2":"\u0085")", {p + "accent2" + css}},
           {R"("accentFg":5)", {p + "accentFg was ignored; use a CSS color string"}},
           {R"("zeta":1,"Beta":1,"alpha":1,"ID":2)",
            {"tiles[0] (\"c\") unknown fields Beta, ID, alpha, zeta were ignored; supported tile fields are id, name, "
             "hasFlyout, tile, tileScale, iconSvg, usePluginIcon, accent, accent2, and accentFg"}},
           {R"("accent":"a;","iconSvg":")" + std::string(8193, 'x') + R"(","usePluginIcon":0,"tile":"Card","x":1)",
            {"tiles[0] (\"c\") unknown fields x were ignored; supported tile fields are id, name, hasFlyout, tile, "
             "tileScale, iconSvg, usePluginIcon, accent, accent2, and accentFg",
             p + "tile was ignored; use \"card\" or \"flat\"", p + "usePluginIcon was ignored; use true or false",
             p + "iconSvg was ignored; use at most 8192 UTF-8 bytes", p + "accent" + css}},
       }) {
    std::optional<PluginTileDef> t;
    auto lines = tile_lines(R"({"id":"c","name":"C",)" + c.members + "}", &t);
    EXPECT_TRUE(t) << c.members;
    EXPECT_EQ(lines, c.lines) << c.members;
  }
  // Both limits are inclusive: 8192 bytes of SVG and 128 bytes of color pass without a line.
  std::optional<PluginTileDef> t;
  EXPECT_TRUE(tile_lines(R"({"id":"c","name":"C","iconSvg":")" + std::string(8192, 'x') + R"(","accent":")" +
                             std::string(128, 'a') + R"("})", &t).empty());
  EXPECT_TRUE(t->icon_svg && t->accent);
  EXPECT_EQ(tile_lines(R"({"id":"c","name":"C","accent":")" + std::string(129, 'a') + R"("})").size(), 1u);
  // The accent limit counts bytes: 65 two-byte characters make 130 and are refused, although 65
  // characters would fit.
  std::string two_byte;
  for (int i = 0; i < 65; ++i) two_byte += "\xC3\xA9";
  EXPECT_EQ(tile_lines(R"({"id":"c","name":"C","accent":")" + two_byte + R"("})").size(), 1u);
}

TEST(TileDef, IndexCountsDroppedAndJsonForm) {
  // The index in a message is the position in the JSON array. Element 0 is dropped, so the tile
  // reported as tiles[1] ends up at m->tiles[0]. An empty id and name are strings and pass without
  // a line.
  auto m = parse_manifest(manifest_with("", R"([1,{"id":"a","name":"A","q":0},{"id":"","name":""}])"), "p");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->diagnostics.size(), 2u);
  EXPECT_TRUE(m->diagnostics[1].starts_with("tiles[1] (\"a\") unknown fields q")) << m->diagnostics[1];
  // Unset optional members are left out of the JSON form, while the two booleans are written even
  // when false.
  EXPECT_EQ(m->tiles[0].serialize(), json({{"id", "a"}, {"name", "A"}, {"hasFlyout", false}, {"usePluginIcon", false}}));
  PluginTileDef full{"x", "X", true, TileChrome::flat, TileScale::l, "<svg/>", true, "red", "blue", "white"};
  EXPECT_EQ(full.serialize(), json::parse(R"({"id":"x","name":"X","hasFlyout":true,"tile":"flat","tileScale":"l",
      "iconSvg":"<svg/>","usePluginIcon":true,"accent":"red","accent2":"blue","accentFg":"white"})"));
  // The label escapes the id, so a combining accent, a tab or a quote can't distort the diagnostic
  // line; the escaped label is exactly 25 characters long.
  EXPECT_EQ(tile_lines(R"({"id":"a\u0301\t\"","name":"n","x":1})")[0].substr(0, 25), "tiles[0] (\"a\\u{301}\\t\\\"\")");
}

// plivor.json as a FIFO hung the folder scan; a manifest over 1 MiB was read whole.
TEST(LoadPluginFolder, ManifestMustBeARegularFileOfAtMostOneMiB) {
  files::TempDir dir;
  const auto fifo = dir.path() / "fifo";
  std::filesystem::create_directories(fifo);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so the
  // loader has to look at the file type first.
  ASSERT_EQ(::mkfifo((fifo / "plivor.json").c_str(), 0600), 0);
  const auto big = dir.path() / "big";
  std::filesystem::create_directories(big);
  // The description alone fills 1 MiB, and the JSON around it pushes the file over the limit. The
  // manifest is otherwise valid, so size is the one reason to refuse it. The temporary stream
  // closes at the end of the statement, so the data is on disk before the load.
  std::ofstream(big / "plivor.json") << manifest_with("\"description\":\"" + std::string(1 << 20, 'x') + "\"");

  const std::pair<std::filesystem::path, std::string> cases[] = {
      {fifo, "not a regular file (a named pipe)"},
      {big, "larger than the 1 MiB limit"},
  };
  for (const auto& [folder, reason] : cases) {
    auto loaded = load_plugin_folder(folder);
    ASSERT_FALSE(loaded) << folder;
    EXPECT_EQ(loaded.error().kind, ManifestReadError::Kind::io);
    EXPECT_EQ(loaded.error().text(), "cannot read " + (folder / "plivor.json").string() + ": " + reason);
  }
}

}  // namespace
}  // namespace plivor::plugins
