// A read-only view of one JSON value, either inside a parsed Document (with byte positions and
// every repeated key) or inside a nlohmann value (no positions). Typed readers work on Nodes so
// one declaration gives the same messages from text and from values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"
#include "core/json/reader.hpp"

namespace plivor::json {

class Node {
 public:
  enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object };

  struct Member;

  explicit Node(const nlohmann::json& value) : value_(&value) {}
  Node(const Document& doc, std::uint32_t index) : doc_(&doc), index_(index) {}

  Kind kind() const;
  bool is_null() const { return kind() == Kind::null; }
  bool is_integer() const { return kind() == Kind::integer || kind() == Kind::unsigned_integer; }
  bool is_number() const { return is_integer() || kind() == Kind::floating; }

  // Only valid for the matching kind.
  bool boolean() const;
  std::int64_t integer() const;
  std::uint64_t unsigned_integer() const;
  double floating() const;  // any number, as a double
  const std::string& string() const;

  std::vector<Node> elements() const;   // of an array
  std::vector<Member> members() const;  // of an object, in text order, repeated keys included

  // The value as a free-form value (a repeated key keeps its last value).
  nlohmann::json to_value() const;

  // "null", "integer `1`", "sequence" ... as error messages name this value.
  std::string describe() const;

  // Errors about this value. From a Document they carry a position: after the value's last
  // byte; for an array or object just before its opening bracket (how a reader that expected
  // something else sees it); `error_at_start` points at its first byte.
  Error error(std::string message) const;
  Error error_at_end(std::string message) const;
  Error error_at_start(std::string message) const;
  // "invalid type: {found}, expected {expected}", placed as error() places it.
  Error invalid_type(std::string_view expected) const;

  bool has_position() const { return doc_ != nullptr; }

 private:
  const nlohmann::json* value_ = nullptr;
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

struct Node::Member {
  std::string_view key;
  Node value;
  // Errors about the key itself ("unknown field", "duplicate field"): after the key's closing
  // quote when read from text.
  Error key_error(std::string message) const;

  // Where the key ends, when read from text; the position is worked out only for an error.
  const Document* doc = nullptr;
  std::size_t key_end = 0;
};

}  // namespace plivor::json
