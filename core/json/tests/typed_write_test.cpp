// Writing types that are no records, with this header alone.
#include "core/json/typed_write.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plivor::json {
namespace {

enum class Edge { top, bottom };

}  // namespace

template <>
struct EnumNames<Edge> {
  static constexpr std::array<std::pair<Edge, std::string_view>, 2> values{{{Edge::top, "top"}, {Edge::bottom, "bottom"}}};
};

namespace {

TEST(TypedWrite, ValuesInTheirPlainFormAndTheThreeTexts) {
  const std::map<std::string, std::vector<std::optional<Edge>>> shape{{"z", {Edge::top, std::nullopt}}, {"a", {}}};
  EXPECT_EQ(compact_text(shape), R"({"a":[],"z":["top",null]})");
  EXPECT_EQ(file_text(shape), "{\n  \"a\": [],\n  \"z\": [\n    \"top\",\n    null\n  ]\n}\n");
  EXPECT_EQ(value_text(shape), compact_text(shape));
  // Numbers keep their kind; a free-form value keeps its members' key order.
  const nlohmann::json free = {{"u", std::uint8_t{7}}, {"f", 1.0f}, {"i", std::int16_t{-2}}};
  EXPECT_EQ(compact_text(free), R"({"f":1.0,"i":-2,"u":7})");
  EXPECT_EQ(to_ordered(std::uint64_t{18446744073709551615ull}).get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(compact_text(std::optional<Edge>{}), "null");
}

}  // namespace
}  // namespace plivor::json
