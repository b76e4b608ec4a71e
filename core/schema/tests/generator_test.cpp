/*
 * Checks schema generation through the generator's public calls and compares the resulting JSON
 * piece by piece. The first test counts how often a shared definition's function runs and looks at
 * the references that replace it. The second starts from a record that refers to itself, then
 * checks the nullable and described enum forms on their own.
 */
#include "core/schema/generator.hpp"

#include <gtest/gtest.h>

namespace plivor::schema {
namespace {

using nlohmann::json;

json node_schema(Generator& g);

// Passes itself to g.reference() while it is being run, so a generator that ran the function at
// each reference would never return. The default values on next and children also matter: the test
// expects only name in required.
json node_schema(Generator& g) {
  // A self-referencing record: the cycle must end in a reference.
  return RecordSchema()
      .member("name", string_schema(), "The name.")
      .member("next", ref_or_null(g.reference("Node", node_schema)), {}, json(nullptr))
      .member("children", array_of(g.reference("Node", node_schema)), {}, json::array())
      .finish("A node.");
}

TEST(SchemaGenerator, DefinitionsAreBuiltOnceAndReferencedByPointer) {
  int runs = 0;
  Generator g;
  // Counts its own runs through the captured reference, so runs must outlive each call made
  // through the generator.
  SchemaFunction colour = [&](Generator&) {
    ++runs;
    static constexpr std::array<std::string_view, 2> names{"red", "blue"};
    return string_enum(names, "A colour.");
  };
  json root = g.root_schema("Paint", [&](Generator& gen) {
    return RecordSchema()
        .member("front", gen.reference("Colour", colour), "Front.", json("red"))
        .member("back", gen.reference("Colour", colour))
        .finish();
  });
  // Two members refer to Colour, yet its function may run only once.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(root["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(root["title"], "Paint");
  EXPECT_EQ(root["properties"]["front"], (json{{"$ref", "#/$defs/Colour"}, {"description", "Front."}, {"default", "red"}}));
  // front has a default and back has none, so only back is required.
  EXPECT_EQ(root["required"], json::array({"back"}));
  EXPECT_EQ(root["$defs"]["Colour"]["enum"], json::array({"red", "blue"}));
  // contains() is used because operator[] on a non-const json would insert the missing key as
  // null.
  EXPECT_FALSE(root.contains("description"));
}

TEST(SchemaGenerator, CyclesEndInReferencesAndForms) {
  Generator g;
  json root = g.root_schema("Node", node_schema);
  // Points into root, so root must stay alive and unchanged while node is read.
  const json& node = root["$defs"]["Node"];
  EXPECT_EQ(node["properties"]["next"]["anyOf"],
            json::array({json{{"$ref", "#/$defs/Node"}}, json{{"type", "null"}}}));
  EXPECT_EQ(node["properties"]["next"]["default"], nullptr);
  EXPECT_EQ(node["required"], json::array({"name"}));
  // A plain type takes null into its type array, while the reference above needs anyOf.
  EXPECT_EQ(or_null(int32_schema()), (json{{"type", json::array({"integer", "null"})}, {"format", "int32"}}));
  static constexpr std::array<EnumValueText, 1> values{{{"a", "The a."}}};
  EXPECT_EQ(described_enum(values, "E."),
            (json{{"oneOf", json::array({json{{"type", "string"}, {"const", "a"}, {"description", "The a."}}})},
                  {"description", "E."}}));
}

}  // namespace
}  // namespace plivor::schema
