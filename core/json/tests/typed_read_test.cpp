// Reading types that are no records, with this header alone.
#include "core/json/typed_read.hpp"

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
struct Percent {
  int value = 0;
};

}  // namespace

// The order of the pairs shows in messages: the tests below expect "`top` or `bottom`", in that
// order.
template <>
struct EnumNames<Edge> {
  static constexpr std::array<std::pair<Edge, std::string_view>, 2> values{{{Edge::top, "top"}, {Edge::bottom, "bottom"}}};
};

template <>
struct Codec<Percent> {
  static std::expected<Percent, Error> read(const Node& node) {
    // Reading as a u8 comes first, so 256 fails with the integer message and never reaches the
    // check below; 101 fits a u8 and is turned down by the limit of 100.
    auto v = json::read<std::uint8_t>(node);
    if (!v) return std::unexpected(v.error());
    if (*v > 100) return std::unexpected(node.error("a percent is at most 100"));
    return Percent{*v};
  }
  static nlohmann::ordered_json write(const Percent& p) { return p.value; }
};

namespace {

using Shape = std::map<std::string, std::vector<std::optional<Edge>>>;

TEST(TypedRead, ContainersOfEnumerationsFromTextAndValue) {
  // An enumeration is accepted as a bare string or as an object with its name as the one key and
  // null as the value; a null element becomes an empty optional.
  auto text = from_text<Shape>(R"({"a": ["top", null, {"bottom": null}], "b": []})");
  ASSERT_TRUE(text) << text.error().to_string();
  EXPECT_EQ(*text, (Shape{{"a", {Edge::top, std::nullopt, Edge::bottom}}, {"b", {}}}));
  // The nested braces build {"a": ["bottom"]}: a pair led by a string becomes an object, a single
  // element an array.
  auto value = from_value<Shape>(nlohmann::json{{"a", {"bottom"}}});
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, (Shape{{"a", {Edge::bottom}}}));
}

TEST(TypedRead, ErrorsCarryPositionsOnlyFromText) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"a": ["left"]})", "unknown variant `left`, expected `top` or `bottom` at line 1 column 13"},
      {R"({"a": [1]})", "expected value at line 1 column 8"},
      {R"(["top"])", "invalid type: sequence, expected a map at line 1 column 0"},
  };
  // In the first case column 13 is the closing quote of "left", so the position is where the
  // string ended; in the second, column 8 is the digit itself. A wrong type at the root is
  // reported at column 0.
  for (const auto& c : cases) {
    auto read = from_text<Shape>(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error) << c.text;
  }
  auto value = from_value<Shape>(nlohmann::json{{"a", {"left"}}});
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().to_string(), "unknown variant `left`, expected `top` or `bottom`");
}

TEST(TypedRead, CodecsReadThroughTheirOwnFunction) {
  auto ok = from_text<std::vector<Percent>>("[0, 100]");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[1].value, 100);
  auto over = from_text<std::vector<Percent>>("[0, 101]");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "a percent is at most 100");
  // 256 is one past the u8 range, so the message comes from the integer read and not from the
  // Codec.
  auto wide = from_text<std::vector<Percent>>("[256]");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(), "invalid value: integer `256`, expected u8");
}

}  // namespace
}  // namespace plivor::json
