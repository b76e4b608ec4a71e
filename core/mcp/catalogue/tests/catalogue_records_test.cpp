// The enumeration schemas with texts, and the data and guide records: published documents and
// what the writers leave out.
#include <gtest/gtest.h>

#include "core/config/sections.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/catalogue/data_types.hpp"
#include "core/mcp/catalogue/font_types.hpp"
#include "core/mcp/catalogue/guide_types.hpp"
#include "core/mcp/catalogue/kit_types.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/store/view.hpp"
#include "core/theme_store/theme_list.hpp"

namespace plivor::mcp {
namespace {

using Value = nlohmann::json;

// Gives the published definition of one enumeration. `schema_form` is called for its side effect
// of registering the definition in the generator; its result is not used. The lookup then goes by
// the enumeration's schema name, and `at` throws if nothing was registered under it. The
// definition is returned by value because the generator ends with the function.
template <class E>
Value definition_of() {
  schema::Generator generator;
  json::schema_form<E>(generator);
  return generator.definitions().at(json::detail::enum_schema_name<E>());
}

// Builds the document expected of an enumeration whose values carry texts. Each pair becomes one
// branch: {"fresh", "Fetched..."} turns into an object with `const` "fresh", that description and
// `type` "string". The branches form an array, so the pairs must be listed in the order the
// enumeration publishes them.
Value described(std::string_view description, std::vector<std::pair<std::string, std::string>> values) {
  Value one_of = Value::array();
  for (const auto& [name, text] : values) one_of.push_back({{"const", name}, {"description", text}, {"type", "string"}});
  return {{"description", description}, {"oneOf", one_of}};
}

// Compares whole documents, so a changed word, a reordered value or an extra key in any of these
// seven enumerations fails the test. The texts reach clients as documentation and are part of the
// contract.
TEST(CatalogueRecords, EnumerationsCarryTheirValueTexts) {
  const std::vector<std::pair<Value, Value>> cases{
      {definition_of<store::Origin>(),
       described("Who put the installed copy there.",
                 {{"store", "Installed by the store; has a receipt."},
                  {"local", "A folder or file the user placed; the store never replaces it."}})},
      {definition_of<plugins::PluginRuntime>(),
       described("How a plugin process is launched.", {{"python", "Python with uv-managed PEP 723 inline dependencies."},
                                                       {"exec", "The manifest's `command` array, verbatim."}})},
      {definition_of<store::CatalogState>(),
       described("How current the catalog behind an overview is.",
                 {{"fresh", "Fetched (or confirmed unchanged) during this session."},
                  {"stale", "Served from the verified cache because the store did not answer."},
                  {"unavailable", "No verified catalog at all."}})},
      {definition_of<config::LayoutBehavior>(),
       described("How the bar interacts with other windows and the docked screen edge.",
                 {{"reserve", "Reserve screen space so normal windows do not overlap the bar."},
                  {"float", "Do not reserve screen space; stacking follows `zOrder`."},
                  {"autohide", "Do not reserve screen space and reveal the bar above ordinary windows."}})},
      {definition_of<config::BarWidth>(),
       described("Horizontal extent of the bar.",
                 {{"full", "Spans the whole screen edge (classic taskbar)."},
                  {"auto", "Shrinks to its content and floats centered \u2014 the dock look."}})},
      {definition_of<config::BarVariant>(),
       described("How the shortcut and tile zones share the bar.",
                 {{"split", "One row, both zones side by side with a draggable divider."},
                  {"rows", "Two stacked rows, one zone each."},
                  {"solo", "Only the primary zone is visible; the other slides out on demand."}})},
      {definition_of<config::ZOrder>(),
       described("Stacking behaviour of the bar window relative to other windows.",
                 {{"top", "Bar stays above all windows (default)."},
                  {"bottom", "Bar lies behind all windows, below ordinary windows."}})},
  };
  // The description is printed on failure because it identifies the enumeration; the loop alone
  // would not tell which case broke.
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want) << want["description"];
  // Both spellings of a value read back (the name and the one-member object with null).
  EXPECT_EQ(json::from_value<store::CatalogState>(Value("stale")).value(), store::CatalogState::stale);
  EXPECT_EQ(json::from_value<store::Origin>(Value{{"local", nullptr}}).value(), store::Origin::local);
  // Names are matched with their case: "Local" is not `local`.
  EXPECT_FALSE(json::from_value<store::Origin>(Value("Local")).has_value());
}

// Follows `plugin_data` from its published schemas to written answers, first for a listing and
// then for a single file.
TEST(CatalogueRecords, PluginDataDocumentsAndWriter) {
  const ToolDefinition def = tool_definition_of("plugin_data").value();
  EXPECT_EQ(def.name, "plugin_data");
  const Value& in = *def.input_schema;
  EXPECT_EQ(in["required"], Value::array({"id"}));
  EXPECT_FALSE(in.contains("$defs"));
  // Without `additionalProperties` the schema tolerates unknown keys, and the reader agrees: the
  // last check of this test passes an extra `x` and still gets a value.
  EXPECT_FALSE(in.contains("additionalProperties"));
  EXPECT_EQ(in["properties"]["path"]["type"], Value::array({"string", "null"}));

  const Value& out = *def.output_schema;
  // `file` is missing from this list since a listing has none. The comparison is between arrays,
  // so it also fixes the order of the names.
  EXPECT_EQ(out["required"], Value::array({"pluginId", "dir", "exists", "totalBytes", "truncatedListing", "files"}));
  EXPECT_EQ(out["properties"]["file"],
            (Value{{"anyOf", Value::array({Value{{"$ref", "#/$defs/PluginFileOut"}}, Value{{"type", "null"}}})},
                   {"description", "The requested file; absent for a listing."}}));
  EXPECT_EQ(out["properties"]["pluginId"], (Value{{"type", "string"}}));
  EXPECT_EQ(out["properties"]["totalBytes"]["format"], "uint64");
  EXPECT_EQ(out["properties"]["files"]["items"], (Value{{"$ref", "#/$defs/DataFileOut"}}));
  // Two definitions, one for a listed file and one for a file that was read; they differ in their
  // required members, as checked below.
  EXPECT_EQ(out["$defs"].size(), 2u);
  // An optional unsigned number keeps its `format` and `minimum` while `type` gains null, so the
  // limits still hold for a number that is present.
  EXPECT_EQ(out["$defs"]["DataFileOut"]["properties"]["modified"],
            (Value{{"description", "Last modification, seconds since the unix epoch."}, {"format", "uint64"},
                   {"minimum", 0}, {"type", Value::array({"integer", "null"})}}));
  EXPECT_EQ(out["$defs"]["DataFileOut"]["required"], Value::array({"path", "size"}));
  EXPECT_EQ(out["$defs"]["PluginFileOut"]["required"], Value::array({"path", "size", "truncated", "binary"}));
  EXPECT_EQ(out["$defs"]["PluginFileOut"]["description"], "One file inside a plugin folder.");
  EXPECT_FALSE(out.contains("title") || out.contains("description"));

  // Absent members are left out, never written as null.
  PluginDataResult listing;
  listing.plugin_id = "p";
  listing.dir = "/d";
  listing.exists = true;
  listing.total_bytes = 3;
  // The modification time is left empty, so the entry is written with just `path` and `size`.
  listing.files.push_back(DataFileOut{"a", 3, std::nullopt});
  EXPECT_EQ(json::compact_text(listing),
            R"({"pluginId":"p","dir":"/d","exists":true,"totalBytes":3,"truncatedListing":false,)"
            R"("files":[{"path":"a","size":3}]})");
  // Starts from the listing and turns it into the answer for one file. `files` is emptied but
  // still appears as [] because it is required, and `file` now shows up after it.
  PluginDataResult one = listing;
  one.files.clear();
  one.total_bytes = 70000;
  // The empty third member leaves no key, even though `truncated` is true; the size stays at
  // 70000.
  one.file = PluginFileOut{"big", 70000, std::nullopt, true, false};
  EXPECT_EQ(json::compact_text(one),
            R"({"pluginId":"p","dir":"/d","exists":true,"totalBytes":70000,"truncatedListing":false,"files":[],)"
            R"("file":{"path":"big","size":70000,"truncated":true,"binary":false}})");
  // A null path is a listing.
  EXPECT_EQ(json::from_value<PluginDataParams>(Value{{"id", "p"}, {"path", nullptr}, {"x", 1}}).value().path, std::nullopt);
}

// The guide's blocks have no declared structure, so the test checks that they carry a text and
// nothing else, and that their content passes through to the answer.
TEST(CatalogueRecords, GuideBlocksAreFreeValuesWithTexts) {
  const ToolDefinition def = tool_definition_of("plugin_guide").value();
  const Value& in = *def.input_schema;
  EXPECT_FALSE(in.contains("required") || in.contains("additionalProperties"));
  EXPECT_TRUE(json::from_value<GuideParams>(Value::object()).has_value());
  // Optional does not mean untyped: a number in place of the section's name is refused.
  EXPECT_FALSE(json::from_value<GuideParams>(Value{{"section", 1}}).has_value());

  const Value& out = *def.output_schema;
  EXPECT_EQ(out["required"], Value::array({"version"}));
  EXPECT_EQ(out["properties"]["version"]["format"], "uint64");
  EXPECT_FALSE(out.contains("$defs"));
  // Fourteen properties are `version` and thirteen free blocks, which the loop below goes through.
  EXPECT_EQ(out["properties"].size(), 14u);
  for (const auto& [key, member] : out["properties"].items()) {
    if (key == "version") continue;
    // Exactly one key, the description. A `type` or a reference here would mean that a block had
    // gained a declared shape.
    EXPECT_EQ(member.size(), 1u) << key;
    EXPECT_TRUE(member["description"].is_string()) << key;
  }
  GuideResult result;
  result.version = 3;
  result.golden_path = Value::array({1});
  // The trailing underscore is there because `template` is a C++ keyword; the published key is
  // plain `template`, as the expected text shows.
  result.template_ = Value{{"files", Value::array()}};
  EXPECT_EQ(json::compact_text(result), R"({"version":3,"goldenPath":[1],"template":{"files":[]}})");
  const auto ordered = json::to_ordered(GuideResult{});
  // A fresh result writes a single member, the required `version`; the empty blocks leave no nulls
  // behind.
  EXPECT_EQ(ordered.size(), 1u);
}

// Checks `ui_kit`, whose parameters are stricter than most here, and then the UI action
// enumeration and the free command arguments.
TEST(CatalogueRecords, UiKitAndUiAction) {
  const ToolDefinition def = tool_definition_of("ui_kit").value();
  const Value& in = *def.input_schema;
  // Unknown keys are forbidden, which is what catches the misspelt `section` further down. Were it
  // ignored, the call would look like one without parameters.
  EXPECT_EQ(in["additionalProperties"], false);
  EXPECT_FALSE(in.contains("required"));
  const Value& sections = in["properties"]["sections"];
  EXPECT_EQ(sections["minItems"], 1);
  EXPECT_EQ(sections["maxItems"], 4);
  // The bounds count array elements, so they must be published as `minItems` and `maxItems`; the
  // length keywords apply to strings and would have no effect on an array.
  EXPECT_FALSE(sections.contains("minLength") || sections.contains("maxLength"));
  EXPECT_EQ(sections["items"], (Value{{"type", "string"}}));
  EXPECT_FALSE(in["properties"]["classes"].contains("maxItems"));
  EXPECT_TRUE(json::from_value<UiKitParams>(Value::object()).has_value());
  EXPECT_FALSE(json::from_value<UiKitParams>(Value{{"section", Value::array({"all"})}}).has_value());
  // The schema does not bound the count; the tool body does.
  EXPECT_TRUE(json::from_value<UiKitParams>(Value{{"sections", Value::array({"a", "b", "c", "d", "e"})}}).has_value());

  const Value& out = *def.output_schema;
  EXPECT_EQ(out["required"], Value::array({"version"}));
  // An empty schema accepts any JSON value.
  EXPECT_EQ(out["properties"]["iconsUsage"], Value::object());
  EXPECT_EQ(out["properties"]["tokens"]["additionalProperties"], (Value{{"type", "string"}}));
  EXPECT_FALSE(out.contains("$defs"));

  // A parameter record goes through the output generator here; the checks concern its members and
  // the `UiAction` definition it refers to.
  const Value state = *output_schema_of<BarUiStateParams>();
  EXPECT_EQ(state["required"], Value::array({"action"}));
  EXPECT_EQ(state["properties"]["action"]["$ref"], "#/$defs/UiAction");
  // This enumeration mixes values with and without texts. Those without are gathered in one `enum`
  // branch that comes first, and those with a text follow as a `const` branch each. Giving
  // `open_settings` a text would therefore move it out of the first branch and change the
  // document's shape.
  EXPECT_EQ(state["$defs"]["UiAction"],
            (Value{{"description", "UI state an agent can set before taking a picture of it."},
                   {"oneOf", Value::array({
                                 Value{{"enum", Value::array({"close_overlay", "open_settings", "close_settings"})},
                                       {"type", "string"}},
                                 Value{{"const", "open_flyout"},
                                       {"description", "Pin a tile's flyout open. Needs a tile id."},
                                       {"type", "string"}},
                                 Value{{"const", "close_flyout"},
                                       {"description", "Close the flyout, whichever tile owns it."},
                                       {"type", "string"}},
                                 Value{{"const", "open_overlay"},
                                       {"description", "Open the secondary row in the bar window (solo layout)."},
                                       {"type", "string"}},
                             })}}));
  // A value from the branch without texts reads back like the others.
  EXPECT_EQ(json::from_value<BarUiStateParams>(Value{{"action", "close_settings"}}).value().action,
            capture::UiAction::close_settings);
  // "open" is the beginning of several names but equal to none, so it is refused.
  EXPECT_FALSE(json::from_value<BarUiStateParams>(Value{{"action", "open"}}).has_value());
  EXPECT_EQ(command_arguments_schema(), (Value{{"additionalProperties", Value::object()}, {"type", "object"}}));
}

TEST(CatalogueRecords, FontListDefinition) {
  const ToolDefinition def = tool_definition_of("font_list").value();
  // Equality with the whole object means that the read-only hint is the tool's one annotation;
  // adding another fails here.
  EXPECT_EQ(def.annotations, (Value{{"readOnlyHint", true}}));
  const Value& in = *def.input_schema;
  EXPECT_FALSE(in.contains("required"));
  EXPECT_EQ(in["$defs"].size(), 1u);
  EXPECT_EQ(in["$defs"]["FontSource"]["enum"], Value::array({"system", "google"}));
  // The default of 50 and the cap of 100 exist in the text alone: the schema has neither `default`
  // nor `maximum`, so a limit of 500 satisfies it.
  EXPECT_EQ(in["properties"]["limit"],
            (Value{{"description", "Maximum result count. Defaults to 50 and is always capped at 100."},
                   {"format", "uint"}, {"minimum", 0}, {"type", Value::array({"integer", "null"})}}));
  const Value& out = *def.output_schema;
  EXPECT_EQ(out["required"], Value::array({"fonts"}));
  std::vector<std::string> defs;
  for (const auto& [key, value] : out["$defs"].items()) defs.push_back(key);
  // `FontSource` is defined again here although the input has it too, because each document
  // carries the definitions its own references need.
  EXPECT_EQ(defs, (std::vector<std::string>{"FontCategory", "FontOption", "FontSource"}));
  EXPECT_EQ(out["$defs"]["FontOption"]["required"],
            Value::array({"id", "family", "cssStack", "source", "category", "monospaced", "cached"}));
  EXPECT_EQ(out["$defs"]["FontOption"]["properties"]["source"],
            (Value{{"$ref", "#/$defs/FontSource"}, {"description", "Where plivor resolves this family."}}));
  EXPECT_EQ(out["$defs"]["FontCategory"]["enum"],
            Value::array({"sans-serif", "serif", "monospace", "display", "handwriting"}));
  // The fonts area's writer is the declaration's.
  const fonts::FontOption option = fonts::system_font_option("Noto Sans", fonts::FontCategory::sans_serif, false);
  // The fonts area has a writer of its own beside the declared record. Comparing their output
  // keeps the two from drifting apart in names, order or formatting.
  EXPECT_EQ(json::to_compact(fonts::to_json(option)), json::compact_text(option));
  // The expected beginning is 35 characters long: 10 for the opening of the list, 6 for the `id`
  // key, 18 for the quoted id and 1 for the comma. A different font name needs a different count.
  EXPECT_EQ(json::compact_text(FontListResult{{option}}).substr(0, 35), R"({"fonts":[{"id":"system:Noto Sans",)");
}

// Checks the theme listing's schema, then how a theme is written as its metadata goes from absent
// to empty to filled.
TEST(CatalogueRecords, ThemeRecordsWriteTheListing) {
  const Value info = *output_schema_of<themes::ThemeInfo>();
  // `source` is an enumeration in C++ but published as a plain string, with its two values named
  // in the description only.
  EXPECT_EQ(info["properties"]["source"],
            (Value{{"description", "`bundled` (compiled in) or `dropin` (`~/.plivor/themes/<name>.json`)."},
                   {"type", "string"}}));
  const Value& preview = info["$defs"]["ThemePreview"];
  EXPECT_EQ(preview["properties"]["layout"], (Value{{"$ref", "#/$defs/LayoutConfig"}}));
  EXPECT_EQ(preview["properties"]["appearance"]["description"],
            "Resolved theme tokens, without the current look's per-token overrides.");
  EXPECT_EQ(info["$defs"]["ThemeMeta"]["description"],
            "Optional self-describing metadata of a theme file. `name` is a display\nname \u2014 the theme's identity "
            "stays the file stem.");

  themes::ThemeInfo theme;
  theme.name = "paper";
  theme.source = themes::ThemeSource::dropin;
  // Storing the ordered result in a `Value` sorts its keys, so these checks are about content and
  // not about order.
  const Value written = json::to_ordered(theme);
  EXPECT_FALSE(written.contains("meta"));
  EXPECT_EQ(written["source"], "dropin");
  // Unset colours are written as empty strings, so a client finds all four keys for any theme.
  EXPECT_EQ(written["colors"], (Value{{"accent", ""}, {"accent2", ""}, {"surface", ""}, {"text", ""}}));
  // Metadata that is present but empty is written as {}, which differs from the missing key
  // checked above.
  theme.meta = themes::ThemeMeta{};
  EXPECT_EQ(json::to_ordered(theme)["meta"], Value::object());
  theme.meta->author = "me";
  EXPECT_EQ(json::to_ordered(theme)["meta"], (Value{{"author", "me"}}));
  // Reads the written form back, which shows that `dropin` survives the round trip even though the
  // schema calls it just a string.
  EXPECT_EQ(json::from_value<themes::ThemeInfo>(Value(json::to_ordered(theme))).value().source,
            themes::ThemeSource::dropin);
}

TEST(CatalogueRecords, StoreEntryAndWhatItHolds) {
  const Value entry = *output_schema_of<store::StoreEntry>();
  std::vector<std::string> defs;
  for (const auto& [key, value] : entry["$defs"].items()) defs.push_back(key);
  // These are the overview's definitions without the catalogue state, the two install-progress
  // types and `StoreEntry`, which is the root here.
  EXPECT_EQ(defs, (std::vector<std::string>{"Author", "BlockView", "Incompatibility", "InstalledView", "ItemKind",
                                            "Origin", "PluginRuntime", "RepoView", "Requires", "UpdateView"}));
  EXPECT_EQ(entry["required"], Value::array({"kind", "id", "name", "version", "description", "keywords", "screenshots",
                                             "author", "repo", "requires", "path", "commit", "ref", "updatedAt",
                                             "incompatible", "installable"}));
  // The variable has a trailing underscore because `requires` is a keyword since C++20.
  const Value& requires_ = entry["$defs"]["Requires"];
  EXPECT_FALSE(requires_.contains("required"));
  EXPECT_EQ(requires_["properties"]["plivor"]["default"], Value());
  // As `plivor` defaults to null, the presence of the key is checked apart from its value.
  EXPECT_TRUE(requires_["properties"]["plivor"].contains("default"));
  EXPECT_EQ(requires_["properties"]["os"]["default"], Value::array({"linux", "windows", "macos"}));
  EXPECT_EQ(requires_["properties"]["external"]["default"], Value::array());
  // The star count is signed, so no `minimum` is published, unlike for the unsigned sizes.
  EXPECT_EQ(entry["$defs"]["RepoView"]["properties"]["stars"], (Value{{"format", "int64"}, {"type", "integer"}}));
  EXPECT_FALSE(entry["$defs"]["Incompatibility"].contains("type"));
  // The absence of a common `type` leaves the shape to the six branches, of which `minPlivor`
  // below can be a plain string.
  EXPECT_EQ(entry["$defs"]["Incompatibility"]["oneOf"].size(), 6u);
  for (const char* key : {"RepoView", "InstalledView", "UpdateView", "BlockView"}) {
    EXPECT_FALSE(entry["$defs"][key].contains("description")) << key;
  }
  EXPECT_EQ(entry["$defs"]["InstalledView"]["properties"]["blocked"]["description"],
            "The store switched this installed version off.");

  // A listing that names no systems runs on all three; one that names some keeps them.
  const std::vector<std::pair<Value, std::vector<std::string>>> reads{
      {Value::object(), store::default_requires_os()},
      {Value{{"plivor", "1.2.0"}}, store::default_requires_os()},
      {Value{{"os", Value::array({"linux"})}}, {"linux"}},
  };
  // Traced: {} and {"plivor": "1.2.0"} both yield the three default systems, while {"os":
  // ["linux"]} yields Linux alone; a given list replaces the default and is not merged with it.
  for (const auto& [value, os] : reads) EXPECT_EQ(json::from_value<store::Requires>(value).value().os, os) << value;
  // A null list is no list: the listing is refused rather than read as every system.
  EXPECT_FALSE(json::from_value<store::Requires>(Value{{"os", nullptr}}).has_value());
  // Writing a default record spells out the null, the three systems and the empty list, so a
  // reader of the output need not know the defaults.
  EXPECT_EQ(json::compact_text(store::Requires{}), R"({"plivor":null,"os":["linux","windows","macos"],"external":[]})");
  EXPECT_EQ(json::from_value<store::Incompatibility>(Value("minPlivor")).value(), store::Incompatibility::min_plivor);
}

}  // namespace
}  // namespace plivor::mcp
