// Schemas derived from record declarations: type words, nullable forms, enumerations, names
// that clash, records that reach themselves, and unknown keys against `additionalProperties`.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/writer.hpp"

namespace plivor::json {
namespace {

using nlohmann::json;

enum class Colour { red, green, blue };
enum class Shade { light, dark };
enum class Mixed { a, b, c, d, e, f };

// The schema test expects one property for each member here, so a new member needs a registration
// and a matching entry in `cases`. The 0.5 in `ratio` is what the schema gives as its `default`.
struct Words {
  bool flag = false;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  // Where std::size_t and std::uint64_t are one type, as on 64-bit Linux, the type cannot tell
  // this member from `u64`. The record therefore names the format `uint` itself.
  std::size_t size = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double ratio = 0.5;
  std::string text;
  std::vector<std::string> list;
  std::map<std::string, std::string> map;
  nlohmann::json any;
};

struct Nullables {
  std::optional<std::string> text;
  std::optional<std::uint64_t> big;
  std::optional<std::vector<std::string>> list;
  std::optional<Colour> colour;
  std::optional<nlohmann::json> any;
  std::optional<std::string> shared;
};

// Reaches itself twice, through a plain vector and through an optional one. A vector may be
// declared with the still incomplete Tree as its element; a direct Tree member could not.
struct Tree {
  std::string name;
  std::vector<Tree> children;
  std::optional<std::vector<Tree>> spare;
};

namespace one {
// Shares its unqualified name with two::Item but has a different member, `a` against `b`, which
// lets the test tell which type a definition was made from.
struct Item {
  std::string a;
};
}  // namespace one
namespace two {
struct Item {
  std::uint32_t b = 0;
};
}  // namespace two

// `first` and `again` have the same type with another Item between them, so the schema has to find
// a definition again by type and not by name alone.
struct Pair {
  one::Item first;
  two::Item second;
  one::Item again;
  // Dark is the second enumerator, so a default of "dark" in the schema can only come from this
  // initialiser, not from a zero value, which would be light.
  Shade shade = Shade::dark;
  Mixed mixed = Mixed::a;
  // Differs from the 12 given at registration: the schema shows 12 as the default, while a freshly
  // built Pair still holds and writes 7.
  std::uint32_t width = 7;
  std::string label;
};

// Same shape as Strict; the two records differ only in what they do with unknown keys.
struct Loose {
  std::string id;
};
struct Strict {
  std::string id;
};

}  // namespace

// Specialisations must stand in a namespace that encloses the template, so the unnamed namespace
// is closed before them and opened again for the tests.
template <>
struct EnumNames<Colour> {
  // With names alone the enumeration takes its shortest form, a single `enum` list in this order
  // with type `string`, defined under `Colour`.
  static constexpr std::array<std::pair<Colour, std::string_view>, 3> values{
      {{Colour::red, "red"}, {Colour::green, "green"}, {Colour::blue, "blue"}}};
};
template <>
struct EnumNames<Shade> {
  static constexpr std::array<std::pair<Shade, std::string_view>, 2> values{{{Shade::light, "light"}, {Shade::dark, "dark"}}};
  // Replaces the type's own word in the schema: references read `#/$defs/Tone`, not
  // `#/$defs/Shade`.
  static constexpr std::string_view name = "Tone";
  static constexpr std::string_view description = "How dark.";
  // Matched to `values` by index, so "Bright." describes light and "Dim." describes dark.
  // Reordering one array without the other would swap the descriptions with no compile error.
  static constexpr std::array<std::string_view, 2> texts{{"Bright.", "Dim."}};
};
template <>
struct EnumNames<Mixed> {
  static constexpr std::array<std::pair<Mixed, std::string_view>, 6> values{
      {{Mixed::a, "a"}, {Mixed::b, "b"}, {Mixed::c, "c"}, {Mixed::d, "d"}, {Mixed::e, "e"}, {Mixed::f, "f"}}};
  // Lines up with `values` by index: "The b." belongs to b, "The d." to d and "The f." to f. These
  // three get a described branch of their own in the schema, while a, c and e share one.
  static constexpr std::array<std::string_view, 6> texts{{"", "The b.", "", "The d.", "", "The f."}};
};

template <>
struct RecordOf<Words> {
  static const Record<Words>& record() {
    // A function-local static is built on the first call, once even with several threads, and the
    // returned reference stays valid afterwards. `ratio` is the one member registered as optional,
    // so it alone gets a `default` and is missing from `required`.
    static const Record<Words> r = Record<Words>("Words")
                                       .required("flag", &Words::flag)
                                       .required("u8", &Words::u8)
                                       .required("u16", &Words::u16)
                                       .required("u32", &Words::u32)
                                       .required("u64", &Words::u64)
                                       .required("size", &Words::size, {.format = "uint"})
                                       .required("i32", &Words::i32)
                                       .required("i64", &Words::i64)
                                       .optional("ratio", &Words::ratio)
                                       .required("text", &Words::text)
                                       .required("list", &Words::list)
                                       .required("map", &Words::map)
                                       .required("any", &Words::any, {.description = "Anything."});
    return r;
  }
};
template <>
struct RecordOf<Nullables> {
  static const Record<Nullables>& record() {
    // Some keywords here do not fit the type they are attached to, and the schema is expected to
    // drop those: `text` keeps maxLength but loses maxItems, `big` keeps maximum but loses
    // maxLength, and `colour` loses its maxLength.
    static const Record<Nullables> r =
        Record<Nullables>("Nullables")
            .optional("text", &Nullables::text, {.keywords = {{"maxLength", 8}, {"maxItems", 2}}})
            .optional("big", &Nullables::big, {.keywords = {{"maximum", 9}, {"maxLength", 8}}})
            .optional("list", &Nullables::list)
            .optional("colour", &Nullables::colour, {.description = "Paint.", .keywords = {{"maxLength", 3}}})
            .optional("any", &Nullables::any)
            .optional("shared", &Nullables::shared, {.schema = {{"type", json::array({"string", "number"})}}});
    return r;
  }
};
template <>
struct RecordOf<Tree> {
  static const Record<Tree>& record() {
    // SchemaDefault::omitted on `children` has two visible effects: no `default` in the schema,
    // and no key in the output while the vector is empty.
    static const Record<Tree> r = Record<Tree>("Tree")
                                      .required("name", &Tree::name)
                                      .optional("children", &Tree::children, {.schema_default = SchemaDefault::omitted})
                                      .optional("spare", &Tree::spare)
                                      .describe("A tree.")
                                      .ignore_unknown();
    return r;
  }
};
template <>
struct RecordOf<one::Item> {
  static const Record<one::Item>& record() {
    static const Record<one::Item> r = Record<one::Item>("Item").required("a", &one::Item::a).ignore_unknown();
    return r;
  }
};
template <>
struct RecordOf<two::Item> {
  static const Record<two::Item>& record() {
    // Uses the same name string as the record for one::Item. Nothing is refused at registration;
    // the clash is settled when a schema holds both.
    static const Record<two::Item> r = Record<two::Item>("Item").required("b", &two::Item::b).ignore_unknown();
    return r;
  }
};
template <>
struct RecordOf<Pair> {
  static const Record<Pair>& record() {
    // Covers four ways to treat a default: `shade` takes it from the member, `width` from the
    // explicit 12, `mixed` has no keyword but is still written, and `label` has no keyword and is
    // left out of the output while it holds its default.
    static const Record<Pair> r = Record<Pair>("Pair")
                                      .required("first", &Pair::first)
                                      .required("second", &Pair::second)
                                      .required("again", &Pair::again)
                                      .optional("shade", &Pair::shade)
                                      .optional("mixed", &Pair::mixed, {.schema_default = SchemaDefault::none})
                                      .optional("width", &Pair::width, std::uint32_t{12})
                                      .optional("label", &Pair::label, {.schema_default = SchemaDefault::omitted})
                                      .ignore_unknown();
    return r;
  }
};
template <>
struct RecordOf<Loose> {
  static const Record<Loose>& record() {
    static const Record<Loose> r = Record<Loose>("Loose").required("id", &Loose::id).ignore_unknown();
    return r;
  }
};
template <>
struct RecordOf<Strict> {
  static const Record<Strict>& record() {
    static const Record<Strict> r = Record<Strict>("Strict").required("id", &Strict::id).deny_unknown();
    return r;
  }
};

namespace {

// Bounds depend on the width: u8 and u16 state both ends, such as 0 to 255, the wider unsigned
// types state only the minimum 0, and the signed ones state none. Key order in the expected forms
// is irrelevant, as nlohmann::json sorts object keys.
TEST(RecordSchema, TypeWordsHaveTheirFixedForms) {
  const json doc = schema_document<Words>();
  const json& p = doc["properties"];
  const std::vector<std::pair<std::string, json>> cases{
      {"flag", {{"type", "boolean"}}},
      {"u8", {{"format", "uint8"}, {"maximum", 255}, {"minimum", 0}, {"type", "integer"}}},
      {"u16", {{"format", "uint16"}, {"maximum", 65535}, {"minimum", 0}, {"type", "integer"}}},
      {"u32", {{"format", "uint32"}, {"minimum", 0}, {"type", "integer"}}},
      {"u64", {{"format", "uint64"}, {"minimum", 0}, {"type", "integer"}}},
      {"size", {{"format", "uint"}, {"minimum", 0}, {"type", "integer"}}},
      {"i32", {{"format", "int32"}, {"type", "integer"}}},
      {"i64", {{"format", "int64"}, {"type", "integer"}}},
      {"ratio", {{"default", 0.5}, {"format", "double"}, {"type", "number"}}},
      {"text", {{"type", "string"}}},
      {"list", {{"items", {{"type", "string"}}}, {"type", "array"}}},
      {"map", {{"additionalProperties", {{"type", "string"}}}, {"type", "object"}}},
      {"any", {{"description", "Anything."}}},
  };
  // `p` is const, so operator[] cannot insert a missing key; nlohmann requires the key to be
  // there.
  for (const auto& [key, form] : cases) EXPECT_EQ(p[key], form) << key;
  // The loop sees only the keys it asks for; comparing the sizes also catches a property nobody
  // listed.
  EXPECT_EQ(p.size(), cases.size());
  // Denying unknown keys is the record's default; a default keyword keeps a float a float.
  EXPECT_EQ(doc["additionalProperties"], false);
  // nlohmann compares numbers by value, so the written text is checked separately from the form.
  EXPECT_EQ(to_compact(p["ratio"]["default"]), "0.5");
  EXPECT_EQ(doc["required"], json::array({"flag", "u8", "u16", "u32", "u64", "size", "i32", "i64", "text", "list", "map", "any"}));
  EXPECT_EQ(doc["title"], "Words");
  // No member is a record or a named enumeration, so nothing needs a shared definition.
  EXPECT_FALSE(doc.contains("$defs"));
}

TEST(RecordSchema, NullableFormsAndKeywords) {
  const json doc = schema_document<Nullables>();
  const json& p = doc["properties"];
  EXPECT_EQ(p["text"], (json{{"maxLength", 8}, {"type", json::array({"string", "null"})}}));
  EXPECT_EQ(p["big"], (json{{"format", "uint64"}, {"maximum", 9}, {"minimum", 0}, {"type", json::array({"integer", "null"})}}));
  EXPECT_EQ(p["list"], (json{{"items", {{"type", "string"}}}, {"type", json::array({"array", "null"})}}));
  // A reference has no `type` that could be widened with null, so null becomes a second `anyOf`
  // branch and the description sits beside it.
  EXPECT_EQ(p["colour"], (json{{"anyOf", json::array({json{{"$ref", "#/$defs/Colour"}}, json{{"type", "null"}}})},
                               {"description", "Paint."}}));
  // The empty schema already accepts null along with everything else, so being optional adds
  // nothing.
  EXPECT_EQ(p["any"], json::object());
  // A schema given by hand goes through the same step: null is appended to its own list of types.
  EXPECT_EQ(p["shared"], (json{{"type", json::array({"string", "number", "null"})}}));
  // With no required member the keyword is absent altogether, not an empty array.
  EXPECT_FALSE(doc.contains("required"));
  EXPECT_EQ(doc["$defs"]["Colour"], (json{{"enum", json::array({"red", "green", "blue"})}, {"type", "string"}}));

  // Pairs of a form and what schema::nullable makes of it. Forms that already admit null stay as
  // they are, so null is not added twice. A `const` "x" has to turn into the `enum` ["x", null],
  // since a constant admits one value; a `oneOf` is wrapped in an `anyOf`, whereas an existing
  // `anyOf` just gains a branch.
  const std::vector<std::pair<json, json>> rules{
      {{{"type", "null"}}, {{"type", "null"}}},
      {{{"type", json::array({"string", "null"})}}, {{"type", json::array({"string", "null"})}}},
      {{{"const", "x"}, {"type", "string"}}, {{"enum", json::array({"x", nullptr})}, {"type", json::array({"string", "null"})}}},
      {{{"enum", json::array({"x", nullptr})}}, {{"enum", json::array({"x", nullptr})}}},
      {{{"oneOf", json::array({json{{"type", "string"}}})}},
       {{"anyOf", json::array({json{{"oneOf", json::array({json{{"type", "string"}}})}}, json{{"type", "null"}}})}}},
      {{{"anyOf", json::array({json{{"type", "string"}}})}},
       {{"anyOf", json::array({json{{"type", "string"}}, json{{"type", "null"}}})}}},
      {{{"anyOf", json::array({json{{"type", json::array({"string", "null"})}}})}},
       {{"anyOf", json::array({json{{"type", json::array({"string", "null"})}}})}}},
      {json::object(), json::object()},
  };
  for (const auto& [form, expected] : rules) EXPECT_EQ(schema::nullable(form), expected) << form.dump();
}

TEST(RecordSchema, SameNamesGetSuffixesAndEnumerationsTheirThreeForms) {
  const json doc = schema_document<Pair>();
  EXPECT_EQ(doc["properties"]["first"], (json{{"$ref", "#/$defs/Item"}}));
  // The type met first keeps the plain name and the second gets the suffix 2; `again` then leads
  // back to `Item`, not to an `Item3`.
  EXPECT_EQ(doc["properties"]["second"], (json{{"$ref", "#/$defs/Item2"}}));
  EXPECT_EQ(doc["properties"]["again"], (json{{"$ref", "#/$defs/Item"}}));
  EXPECT_EQ(doc["$defs"]["Item"]["required"], json::array({"a"}));
  EXPECT_EQ(doc["$defs"]["Item2"]["required"], json::array({"b"}));
  EXPECT_EQ(doc["properties"]["shade"], (json{{"$ref", "#/$defs/Tone"}, {"default", "dark"}}));
  EXPECT_EQ(doc["$defs"]["Tone"],
            (json{{"description", "How dark."},
                  {"oneOf", json::array({json{{"const", "light"}, {"description", "Bright."}, {"type", "string"}},
                                         json{{"const", "dark"}, {"description", "Dim."}, {"type", "string"}}})}}));
  const json& mixed = doc["$defs"]["Mixed"]["oneOf"];
  // Four branches for six values: one shared by a, c and e, then one each for b, d and f. The
  // assertion has to come before the indexing, because a const json array does not check its
  // bounds in operator[].
  ASSERT_EQ(mixed.size(), 4u);
  EXPECT_EQ(mixed[0], (json{{"enum", json::array({"a", "c", "e"})}, {"type", "string"}}));
  EXPECT_EQ(mixed[3], (json{{"const", "f"}, {"description", "The f."}, {"type", "string"}}));
  // The fallback is the default; a member left out at its default has no keyword.
  EXPECT_EQ(doc["properties"]["width"]["default"], 12);
  EXPECT_EQ(doc["properties"]["mixed"], (json{{"$ref", "#/$defs/Mixed"}}));
  EXPECT_EQ(doc["properties"]["label"], (json{{"type", "string"}}));
  EXPECT_EQ(doc["required"], json::array({"first", "second", "again"}));
  EXPECT_FALSE(doc.contains("additionalProperties"));
  // Keys are written in byte order at every depth: `$defs` before `$schema`, upper case first.
  const std::string text = to_compact(doc);
  EXPECT_LT(text.find("\"$defs\""), text.find("\"$schema\""));
  // Records are written in declaration order, unlike the schema's sorted keys. Here `width` is the
  // member's 7 and not the fallback 12, and the empty `label` is left out.
  EXPECT_EQ(compact_text(Pair{}), R"({"first":{"a":""},"second":{"b":0},"again":{"a":""},"shade":"dark","mixed":"a","width":7})");
}

TEST(RecordSchema, ARecordThatReachesItselfIsDefinedOnce) {
  // Collects the definitions while forms are built: schema_form returns just the reference, and
  // the body is read from definitions().
  schema::Generator generator;
  const json reference = schema_form<Tree>(generator);
  EXPECT_EQ(reference, (json{{"$ref", "#/$defs/Tree"}}));
  const json& tree = generator.definitions()["Tree"];
  // The form stops at a reference here; expanding Tree in place would never end.
  EXPECT_EQ(tree["properties"]["children"], (json{{"items", {{"$ref", "#/$defs/Tree"}}}, {"type", "array"}}));
  EXPECT_EQ(tree["properties"]["spare"],
            (json{{"type", json::array({"array", "null"})}, {"items", {{"$ref", "#/$defs/Tree"}}}}));
  EXPECT_EQ(tree["required"], json::array({"name"}));
  EXPECT_EQ(tree["description"], "A tree.");
  EXPECT_EQ(generator.definitions().size(), 1u);
  // The root of a document that reaches itself is both the root and a definition.
  const json doc = schema_document<Tree>();
  // The root's own properties are written out at the top, yet `children` still points to
  // `#/$defs/Tree`, so the same body must exist there too.
  EXPECT_EQ(doc["$defs"]["Tree"]["properties"], doc["properties"]);
  EXPECT_EQ(compact_text(Tree{.name = "x", .children = {}, .spare = std::nullopt}), R"({"name":"x"})");
}

// Feeds one text to two records of the same shape, to hold the schema and the decoder to the same
// answer.
TEST(RecordSchema, AnExtraMemberDecodesExactlyWhereTheSchemaAllowsIt) {
  const std::string text = R"({"id":"a","extra":1})";
  // JSON Schema allows extra members when the keyword is absent, so leaving it out agrees with a
  // record that ignores unknown keys.
  EXPECT_FALSE(schema_document<Loose>().contains("additionalProperties"));
  EXPECT_TRUE(from_text<Loose>(text).has_value());
  EXPECT_EQ(schema_document<Strict>()["additionalProperties"], false);
  auto strict = from_text<Strict>(text);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(), "unknown field `extra`, expected `id`");
}

}  // namespace
}  // namespace plivor::json
