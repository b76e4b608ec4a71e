/*
 * Declares small structs, registers how they map to JSON through RecordOf and EnumNames, and
 * checks what is decoded, how failures are worded and what is written back. Bad input mostly goes
 * through expect_errors, which decodes the same text directly and by way of a parsed value, so
 * both routes must agree on the message while only the text route knows a position. Good input is
 * read into a struct, checked member by member and written out again. The registered records are
 * function-local statics, built on first use and then shared by the tests.
 */
#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace plivor::json {
namespace {

enum class Runtime { python, exec };
enum class Style { flat, glass, solid };

struct Tile {
  std::string id;
  std::uint32_t width = 1;
};

// `notes` is the one member without a key of its own: the reader of `tags` fills it, it is not
// written, and a `notes` key in the input would count as unknown.
struct Manifest {
  std::string id;
  std::optional<std::string> name;
  Runtime runtime = Runtime::python;
  std::vector<Tile> tiles;
  std::map<std::string, std::int8_t> levels;
  nlohmann::json settings;
  // Holds for a Manifest built in code; one decoded without a `scale` gets the 2.0 from its
  // registration.
  double scale = 1.0;
  bool hidden = false;
  std::vector<std::string> tags;  // lenient: bad entries dropped with a note
  std::vector<std::string> notes;
};

struct Open {
  std::string kind;
  std::map<std::string, nlohmann::json> extra;
};

struct Loose {
  std::optional<std::string> label;
  // Read from the key `strict`, not from the member's own name.
  std::optional<std::string> strict_label;
};

struct Pair {
  std::string name;
  // Keeps its 7 when the input has no level, in the array form too.
  std::uint8_t level = 7;
};

}  // namespace

template <>
struct RecordOf<Pair> {
  static const Record<Pair>& record() {
    // In the array form a member's place is its position in this chain, so swapping the two lines
    // would change what ["a", 3] means.
    static const Record<Pair> r = Record<Pair>("Pair")
                                      .required("name", &Pair::name)
                                      .optional("level", &Pair::level)
                                      .accept_sequence()
                                      .deny_unknown();
    return r;
  }
};

template <>
struct EnumNames<Runtime> {
  // The order here is also the order of the names in messages, as in "expected `python` or
  // `exec`".
  static constexpr std::array<std::pair<Runtime, std::string_view>, 2> values{
      {{Runtime::python, "python"}, {Runtime::exec, "exec"}}};
};
template <>
struct EnumNames<Style> {
  static constexpr std::array<std::pair<Style, std::string_view>, 3> values{
      {{Style::flat, "flat"}, {Style::glass, "glass"}, {Style::solid, "solid"}}};
};

template <>
struct RecordOf<Tile> {
  static const Record<Tile>& record() {
    // Sets no rule for unknown keys, and the default is to refuse them: a Tile with a key `w`
    // fails to decode.
    static const Record<Tile> r = Record<Tile>("Tile").required("id", &Tile::id).optional("width", &Tile::width);
    return r;
  }
};

template <>
struct RecordOf<Manifest> {
  static const Record<Manifest>& record() {
    // The name given here, not the C++ type's, appears in messages as "struct RawPluginManifest".
    // The order of the calls fixes both the order of the written keys and the list of expected
    // fields in the message for an unknown one.
    static const Record<Manifest> r =
        Record<Manifest>("RawPluginManifest")
            .required("id", &Manifest::id)
            .optional("name", &Manifest::name)
            .optional("runtime", &Manifest::runtime)
            .optional("tiles", &Manifest::tiles)
            .optional("levels", &Manifest::levels)
            .optional("settings", &Manifest::settings)
            .optional("scale", &Manifest::scale, 2.0)
            .optional("hidden", &Manifest::hidden, FieldOptions{.expected = "true or false"})
            .custom(
                "tags",
                [](Manifest& m, const Node& node) -> Status {
                  // Leniency covers the entries, not the member itself: 3 in place of an array
                  // fails the whole record.
                  if (node.kind() != Node::Kind::array) return std::unexpected(node.invalid_type("a sequence"));
                  for (const auto& element : node.elements()) {
                    auto tag = read<std::string>(element);
                    if (tag) {
                      m.tags.push_back(*tag);
                    } else {
                      // Keeps the full text with its position, so the note tells which entry was
                      // dropped.
                      m.notes.push_back(tag.error().to_string());
                    }
                  }
                  // Reports success even if entries were dropped; `notes` is then the only trace
                  // of them.
                  return {};
                },
                [](const Manifest& m, nlohmann::ordered_json& out) { out["tags"] = to_ordered(m.tags); })
            .deny_unknown();
    return r;
  }
};

template <>
struct RecordOf<Open> {
  static const Record<Open>& record() {
    // Keys other than `kind` land in `extra` and are written back after it.
    static const Record<Open> r = Record<Open>("Open").required("kind", &Open::kind).collect_unknown(&Open::extra);
    return r;
  }
};

template <>
struct RecordOf<Loose> {
  static const Record<Loose>& record() {
    // The two members differ in the Null option, yet both take null as empty, because
    // std::optional itself reads it so. Unknown keys are skipped without an error.
    static const Record<Loose> r = Record<Loose>("Loose")
                                       .optional("label", &Loose::label)
                                       .optional("strict", &Loose::strict_label, FieldOptions{.null = Null::value})
                                       .ignore_unknown();
    return r;
  }
};

namespace {

struct Case {
  std::string text;
  std::string error;  // with position; the value form must give the same message without it
};

// Checks each text twice, first decoded directly and then as a parsed value. A failed ASSERT
// returns from this function alone, so the remaining cases of that list are skipped while the
// calling test carries on.
template <class T>
void expect_errors(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto from = from_text<T>(c.text);
    ASSERT_FALSE(from.has_value()) << c.text;
    EXPECT_EQ(from.error().to_string(), c.error) << c.text;
    auto value = parse(c.text);
    // Syntax errors and repeated keys exist only in text (a parsed value keeps the last).
    if (!value || from.error().message().starts_with("duplicate field")) continue;
    auto typed = from_value<T>(*value);
    ASSERT_FALSE(typed.has_value()) << c.text;
    // A parsed value has no positions, so its full text must equal the bare message of the text
    // form.
    EXPECT_EQ(typed.error().to_string(), from.error().message()) << c.text;
    EXPECT_FALSE(typed.error().position().has_value());
  }
}

// Columns count from 1 and name the last character read. In {"id": 1} the digit is character 8,
// and for null in its place the last letter is character 11. A wrong array or object is reported
// just before its bracket, hence column 7 for [1] there and column 0 for a text that opens with
// one. A missing field is reported at the closing brace, an unknown or repeated key at its closing
// quote.
TEST(Record, TypedErrorsFromTextAndValue) {
  // Numbers just past a limit are value errors, such as 4294967296 for u32 or 128 for i8, whereas
  // 1.0 for u32 is a type error although it is whole. The last two texts do not parse and the
  // repeated `id` is lost in parsing, so these are checked as text only.
  expect_errors<Manifest>({
      {"[1]", "invalid type: sequence, expected struct RawPluginManifest at line 1 column 0"},
      {"  7", "invalid type: integer `7`, expected struct RawPluginManifest at line 1 column 3"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"{\n  \"name\": \"x\"\n}", "missing field `id` at line 3 column 1"},
      {"{\"id\": 1}", "invalid type: integer `1`, expected a string at line 1 column 8"},
      {"{\"id\": null}", "invalid type: null, expected a string at line 1 column 11"},
      {"{\"id\": -3}", "invalid type: integer `-3`, expected a string at line 1 column 9"},
      {"{\"id\": 1.5}", "invalid type: floating point `1.5`, expected a string at line 1 column 10"},
      {"{\"id\": 2.0}", "invalid type: floating point `2.0`, expected a string at line 1 column 10"},
      {"{\"id\": 1e21}", "invalid type: floating point `1000000000000000000000.0`, expected a string at line 1 column 11"},
      {"{\"id\": true}", "invalid type: boolean `true`, expected a string at line 1 column 11"},
      {"{\"id\": [1]}", "invalid type: sequence, expected a string at line 1 column 7"},
      {"{\"id\":{}}", "invalid type: map, expected a string at line 1 column 6"},
      {"{\"id\": \"a\", \"name\": 5}", "invalid type: integer `5`, expected a string at line 1 column 21"},
      {"{\"id\": \"a\", \"x\": 1}", "unknown field `x`, expected one of `id`, `name`, `runtime`, `tiles`, `levels`, "
                                   "`settings`, `scale`, `hidden`, `tags` at line 1 column 15"},
      {"{\"id\": \"a\", \"id\": \"b\"}", "duplicate field `id` at line 1 column 16"},
      {"{\"id\": \"a\", \"tiles\": {}}", "invalid type: map, expected a sequence at line 1 column 21"},
      {"{\"id\": \"a\", \"tiles\": [{\"id\": \"t\", \"width\": -1}]}",
       "invalid value: integer `-1`, expected u32 at line 1 column 45"},
      {"{\"id\": \"a\", \"tiles\": [{\"id\": \"t\", \"width\": 4294967296}]}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 53"},
      {"{\"id\": \"a\", \"tiles\": [{\"width\": 1}]}", "missing field `id` at line 1 column 34"},
      {"{\"id\": \"a\", \"tiles\": [{\"id\": \"t\", \"width\": 1.0}]}",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 46"},
      {"{\"id\": \"a\", \"levels\": {\"x\": 128}}", "invalid value: integer `128`, expected i8 at line 1 column 31"},
      {"{\"id\": \"a\", \"levels\": [1]}", "invalid type: sequence, expected a map at line 1 column 22"},
      {"{\"id\": \"a\", \"scale\": \"big\"}",
       "invalid type: string \"big\", expected f64 at line 1 column 26"},
      {"{\"id\": \"a\", \"hidden\": \"no\"}",
       "invalid type: string \"no\", expected true or false at line 1 column 26"},
      {"{\"id\": \"a\", \"tags\": 3}", "invalid type: integer `3`, expected a sequence at line 1 column 21"},
      {"{\"id\": \"q\\\"\\\\\\n\\t\\u001b\"", "EOF while parsing an object at line 1 column 24"},
      {"{\"id\": \"a\"} x", "trailing characters at line 1 column 13"},
  });
}

TEST(Record, DebugStringsInMessages) {
  auto r = from_value<Manifest>(nlohmann::json{{"id", "a"}, {"scale", "q\"\\\n\t\x1b\x01"}});
  EXPECT_EQ(r.error().message(), "invalid type: string \"q\\\"\\\\\\n\\t\\u{1b}\\u{1}\", expected f64");
}

TEST(Record, EnumerationsByNameOrOneMemberObject) {
  // Besides the bare name, an object with the name as its one key is accepted, provided its value
  // is null; a 1 there fails with "expected unit".
  const std::vector<std::pair<std::string, Runtime>> good = {
      {"\"exec\"", Runtime::exec}, {"{\"exec\": null}", Runtime::exec}, {"{ \"python\" : null }", Runtime::python}};
  for (const auto& [text, expected] : good) {
    auto r = from_text<Runtime>(text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error().to_string();
    EXPECT_EQ(*r, expected);
    EXPECT_EQ(from_value<Runtime>(*parse(text)).value(), expected);
  }
  // A string or key that is not a known name gets the list of variants. Other kinds of input just
  // give "expected value", without naming what was found.
  expect_errors<Runtime>({
      {"\"perl\"", "unknown variant `perl`, expected `python` or `exec` at line 1 column 6"},
      {"{\"perl\": null}", "unknown variant `perl`, expected `python` or `exec` at line 1 column 7"},
      {"{\"exec\": 1}", "invalid type: integer `1`, expected unit at line 1 column 10"},
      {"{}", "expected value at line 1 column 2"},
      {" 1", "expected value at line 1 column 2"},
      {"true", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"[\"exec\"]", "expected value at line 1 column 1"},
  });
  // Two names are joined by "or"; from three on the list starts with "one of".
  expect_errors<Style>({{"\"x\"", "unknown variant `x`, expected one of `flat`, `glass`, `solid` at line 1 column 3"}});
  // Inside a record the enumeration keeps its own wording, and the position counts from the start
  // of the second line.
  expect_errors<Manifest>({{"{\"id\": \"a\",\n \"runtime\": 3}", "expected value at line 2 column 13"}});
  EXPECT_EQ(enum_name(Style::glass), "glass");
  EXPECT_EQ(enum_from_name<Style>("solid"), Style::solid);
}

TEST(Record, ReadsEveryMemberKindAndWritesInDeclarationOrder) {
  // Mixes cases that must all be accepted: keys out of declaration order, a null for an optional,
  // the object form of an enumeration, a whole number for a double, and repeated keys inside a map
  // and inside free-form settings.
  const std::string text = R"({"tags": ["a", 1, "b"], "settings": {"z": 1, "a": [1.0], "z": 2},
    "tiles": [{"id": "t1"}, {"width": 3, "id": "t2"}], "id": "clock", "name": null,
    "levels": {"x": -128, "x": 127}, "runtime": {"exec": null}, "scale": 3})";
  auto m = from_text<Manifest>(text);
  // The streamed part runs only when the check fails, so error() is not called on a result that
  // holds a value.
  ASSERT_TRUE(m.has_value()) << m.error().to_string();
  EXPECT_EQ(m->id, "clock");
  EXPECT_FALSE(m->name.has_value());
  EXPECT_EQ(m->runtime, Runtime::exec);
  ASSERT_EQ(m->tiles.size(), 2u);
  // The first tile has no width and keeps the member's 1.
  EXPECT_EQ(m->tiles[0].width, 1u);
  EXPECT_EQ(m->tiles[1].width, 3u);
  EXPECT_EQ(m->levels.at("x"), 127);  // kept-last in maps
  EXPECT_TRUE(strict_equal(m->settings, nlohmann::json{{"z", 2}, {"a", {1.0}}}));
  EXPECT_EQ(m->scale, 3.0);
  EXPECT_EQ(m->tags, (std::vector<std::string>{"a", "b"}));
  // The 1 among the tags is character 16 of the first line.
  EXPECT_EQ(m->notes, (std::vector<std::string>{"invalid type: integer `1`, expected a string at line 1 column 16"}));

  // The empty `name` is left out, the runtime returns to its bare name although it was read as an
  // object, and the 3 read into a double is written as 3.0.
  EXPECT_EQ(compact_text(*m),
            R"({"id":"clock","runtime":"exec","tiles":[{"id":"t1","width":1},{"id":"t2","width":3}],)"
            R"("levels":{"x":127},"settings":{"a":[1.0],"z":2},"scale":3.0,"hidden":false,"tags":["a","b"]})");
  EXPECT_EQ(value_text(Tile{"t", 2}), R"({"id":"t","width":2})");
  EXPECT_EQ(file_text(Tile{"t", 2}), "{\n  \"id\": \"t\",\n  \"width\": 2\n}\n");

  // What is written reads back to the same record.
  auto again = from_text<Manifest>(file_text(*m));
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  // Comparing the text leaves `notes` out of it. The bad tag was never written, so the second read
  // has nothing to note and the structs themselves differ.
  EXPECT_EQ(compact_text(*again), compact_text(*m));

  // Absent members take their defaults; a null optional counts as absent.
  auto minimal = from_text<Manifest>(R"({"id": "x", "scale": null})");
  ASSERT_TRUE(minimal.has_value());
  // Null selects the registered 2.0, not the initialiser's 1.0. For a required member such as
  // `id`, null is a type error instead.
  EXPECT_EQ(minimal->scale, 2.0);
  EXPECT_EQ(minimal->runtime, Runtime::python);
}

TEST(Record, UnknownKeysDeniedCollectedOrIgnored) {
  // `b` appears twice and the last value, 2, wins, as in a map; a repeated declared key such as
  // `kind` is an error.
  auto open = from_text<Open>(R"({"kind": "k", "b": 1, "a": [true], "b": 2})");
  ASSERT_TRUE(open.has_value());
  EXPECT_TRUE(strict_equal(nlohmann::json(open->extra), nlohmann::json{{"a", {true}}, {"b", 2}}));
  EXPECT_EQ(compact_text(*open), R"({"kind":"k","a":[true],"b":2})");
  expect_errors<Open>({{R"({"kind": "k", "kind": "j"})", "duplicate field `kind` at line 1 column 20"}});

  auto loose = from_text<Loose>(R"({"other": 1, "label": null})");
  ASSERT_TRUE(loose.has_value());
  EXPECT_FALSE(loose->label.has_value());
  expect_errors<Loose>({{R"({"strict": 5})", "invalid type: integer `5`, expected a string at line 1 column 12"}});
  EXPECT_TRUE(from_text<Loose>(R"({"strict": null})").has_value());  // std::optional reads null as empty
}

TEST(Record, WideMapsAndCollectedKeysReadAndWriteInOrder) {
  std::string text = R"({"kind": "k")";
  // Counts the key numbers down from x19999 to x0, so the input order is far from the sorted order
  // expected on output.
  for (int i = 0; i < 20000; ++i) text += ", \"x" + std::to_string(19999 - i) + "\": " + std::to_string(i);
  text += "}";
  auto open = from_text<Open>(text);
  ASSERT_TRUE(open.has_value());
  ASSERT_EQ(open->extra.size(), 20000u);
  const auto written = to_ordered(*open);
  ASSERT_EQ(written.size(), 20001u);
  // An ordered_json object is a vector of pairs underneath, but its own operator[] looks up by
  // key. The cast to the base container gives access by position.
  const auto& items = static_cast<const nlohmann::ordered_json::object_t::Container&>(
      written.get_ref<const nlohmann::ordered_json::object_t&>());
  EXPECT_EQ(items[0].first, "kind");
  EXPECT_EQ(items[1].first, "x0");  // extras in key order after the declared members
  // Keys sort as bytes and not as numbers, so x1 is followed by x10 and not by x2.
  EXPECT_EQ(items[2].first, "x1");
  // An extra that names a declared member is not written twice.
  Open clash{"k", {{"kind", "other"}, {"z", 1}}};
  // The member's own "k" wins over the "other" in `extra`.
  EXPECT_EQ(compact_text(clash), R"({"kind":"k","z":1})");

  // The first 12 characters, {"kind": "k", are replaced so that the value of `kind` is a number
  // too, as a map to int needs. That makes 20001 entries with the 20000 others.
  auto map = from_text<std::map<std::string, int>>(text.substr(12).insert(0, "{\"kind\": 0"));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->size(), 20001u);
  EXPECT_EQ(to_ordered(*map).size(), 20001u);
}

TEST(Record, UnknownFieldListForms) {
  EXPECT_EQ(from_text<Tile>(R"({"id": "a", "w": 1})").error().message(), "unknown field `w`, expected `id` or `width`");
  // A template cannot be specialised inside a function, so these local types have no RecordOf;
  // their records are built in place and read() is called on them directly.
  struct One {
    int a = 0;
  };
  struct None {};
  const auto one = Record<One>("One").required("a", &One::a);
  EXPECT_EQ(one.read(Node(nlohmann::json{{"b", 1}})).error().message(), "unknown field `b`, expected `a`");
  // A record without members is valid, and its message has wording of its own in place of an empty
  // list.
  const auto none = Record<None>("None");
  EXPECT_EQ(none.read(Node(nlohmann::json{{"b", 1}})).error().message(), "unknown field `b`, there are no fields");
}

TEST(Record, IntegerWidths) {
  struct W {
    std::string text;
    std::string error;
  };
  // The argument serves only to carry the type, which decltype takes from it; its value is not
  // used. A case with no error text must decode, the others must fail with exactly that message.
  auto check = [](auto tag, const std::vector<W>& cases) {
    using I = decltype(tag);
    for (const auto& c : cases) {
      auto r = from_text<I>(c.text);
      if (c.error.empty()) {
        EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error().to_string();
      } else {
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
      }
    }
  };
  check(std::uint8_t{}, {{"255", ""}, {"256", "invalid value: integer `256`, expected u8"},
                         {"-1", "invalid value: integer `-1`, expected u8"}});
  check(std::int16_t{}, {{"-32768", ""}, {"32768", "invalid value: integer `32768`, expected i16"}});
  // 18446744073709551616 is 2^64, one past the largest u64. It no longer fits an integer and is
  // parsed as floating point, so this is a type error and not a range error.
  check(std::uint64_t{}, {{"18446744073709551615", ""}, {"-1", "invalid value: integer `-1`, expected u64"},
                          {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"}});
  // 2^63 is too large for i64 but still fits an unsigned 64-bit integer, so it stays an integer
  // and is reported as out of range with its exact digits.
  check(std::int64_t{}, {{"-9223372036854775808", ""},
                         {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"}});
  // A whole number is accepted for a float, though 1.0 is not accepted for an integer.
  check(float{}, {{"1", ""}, {"true", "invalid type: boolean `true`, expected f32"}});
  check(std::string{}, {{"\"\"", ""}});
  check(bool{}, {{"false", ""}, {"0", "invalid type: integer `0`, expected a boolean"}});
}

TEST(Record, SequenceFormReadsMembersByPosition) {
  auto both = from_text<Pair>(R"(["a", 3])");
  ASSERT_TRUE(both) << both.error().to_string();
  EXPECT_EQ(both->name, "a");
  EXPECT_EQ(both->level, 3);
  // Runs the array form through a parsed value, where the one above came from text.
  auto short_form = from_value<Pair>(nlohmann::json::parse(R"(["b"])"));
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->level, 7);
  // A length of 0 fails because `name` is required, while one element is enough since `level` is
  // optional. The message still names the full count of 2.
  EXPECT_EQ(from_text<Pair>("[]").error().message(), "invalid length 0, expected struct Pair with 2 elements");
  EXPECT_EQ(from_text<Pair>(R"(["a", 1, 2])").error().message(), "invalid length 3, expected fewer elements in array");
  // Elements are held to their member's range as in the object form, and the position is the last
  // digit of 300.
  EXPECT_EQ(from_text<Pair>(R"(["a", 300])").error().to_string(),
            "invalid value: integer `300`, expected u8 at line 1 column 9");
  // Without it an array stays a type error.
  EXPECT_EQ(from_text<Tile>(R"(["a"])").error().message(), "invalid type: sequence, expected struct Tile");
}

}  // namespace
}  // namespace plivor::json
