/*
 * Answers questions about one JSON value held either as an entry of a parsed Document or as a
 * nlohmann value, choosing the source by whether doc_ is set. Callers check kind() first and then
 * use the matching accessor. Document entries lie flat in text order, and an entry's `next` is the
 * index just past everything nested in it, so children can be stepped over without walking their
 * contents. Error functions attach a position only when there is a Document.
 */
#include "core/json/node.hpp"

#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace plivor::json {

Node::Kind Node::kind() const {
  if (doc_ != nullptr) {
    switch (doc_->at(index_).kind) {
      case Document::Kind::null: return Kind::null;
      case Document::Kind::boolean: return Kind::boolean;
      case Document::Kind::integer: return Kind::integer;
      case Document::Kind::unsigned_integer: return Kind::unsigned_integer;
      case Document::Kind::floating: return Kind::floating;
      case Document::Kind::string:
      // A key entry is reported as a string, so callers see no separate kind for it.
      case Document::Kind::key: return Kind::string;
      case Document::Kind::array: return Kind::array;
      case Document::Kind::object: return Kind::object;
    }
  }
  using nlohmann::detail::value_t;
  switch (value_->type()) {
    case value_t::boolean: return Kind::boolean;
    case value_t::number_integer: return Kind::integer;
    case value_t::number_unsigned: return Kind::unsigned_integer;
    case value_t::number_float: return Kind::floating;
    case value_t::string: return Kind::string;
    case value_t::array: return Kind::array;
    case value_t::object: return Kind::object;
    // Covers null and also nlohmann's binary and discarded types, which have no Kind of their own.
    default: return Kind::null;
  }
}

bool Node::boolean() const { return doc_ ? doc_->at(index_).boolean : value_->get<bool>(); }

std::int64_t Node::integer() const {
  return doc_ ? doc_->at(index_).integer : value_->get<std::int64_t>();
}

std::uint64_t Node::unsigned_integer() const {
  return doc_ ? doc_->at(index_).unsigned_integer : value_->get<std::uint64_t>();
}

// Converts by kind because a Document entry keeps integers and doubles in separate fields. Large
// 64-bit integers may be rounded.
double Node::floating() const {
  switch (kind()) {
    case Kind::integer: return static_cast<double>(integer());
    case Kind::unsigned_integer: return static_cast<double>(unsigned_integer());
    default: return doc_ ? doc_->at(index_).floating : value_->get<double>();
  }
}

// Returns a reference into the Document or nlohmann value, which must outlive its use.
const std::string& Node::string() const {
  return doc_ ? doc_->string_of(index_) : value_->get_ref<const std::string&>();
}

std::vector<Node> Node::elements() const {
  std::vector<Node> out;
  if (doc_ != nullptr) {
    const auto& entry = doc_->at(index_);
    out.reserve(entry.count);
    // For [1,[2,3],4] with the outer array at 0, the inner array is at 2 and its `next` is 5, so i
    // goes 1, 2, 5 and stops at 6.
    for (std::uint32_t i = index_ + 1; i < entry.next; i = doc_->at(i).next) out.emplace_back(*doc_, i);
    return out;
  }
  out.reserve(value_->size());
  for (const auto& element : *value_) out.emplace_back(element);
  return out;
}

std::vector<Node::Member> Node::members() const {
  std::vector<Member> out;
  if (doc_ != nullptr) {
    const auto& entry = doc_->at(index_);
    out.reserve(entry.count);
    for (std::uint32_t i = index_ + 1; i < entry.next;) {
      // A key entry sits at i with its value right after it at i + 1. The next key follows the
      // whole value, so the step uses the value's `next`, not the key's.
      out.push_back(Member{doc_->string_of(i), Node(*doc_, i + 1), doc_, doc_->at(i).end});
      i = doc_->at(i + 1).next;
    }
    return out;
  }
  out.reserve(value_->size());
  // A nlohmann object holds each key once and iterates in its map's key order, so text order and
  // repeated keys come only from a Document.
  for (const auto& [key, value] : value_->get_ref<const nlohmann::json::object_t&>()) {
    out.push_back(Member{key, Node(value)});
  }
  return out;
}

// A nlohmann value is copied as it is; a Document entry is rebuilt recursively, one call level per
// level of nesting.
nlohmann::json Node::to_value() const {
  if (doc_ == nullptr) return *value_;
  switch (kind()) {
    case Kind::null: return nullptr;
    case Kind::boolean: return boolean();
    case Kind::integer: return integer();
    case Kind::unsigned_integer: return unsigned_integer();
    case Kind::floating: return floating();
    case Kind::string: return string();
    case Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      auto& array = out.get_ref<nlohmann::json::array_t&>();
      array.reserve(doc_->at(index_).count);
      for (const auto& element : elements()) array.push_back(element.to_value());
      return out;
    }
    case Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      auto& object = out.get_ref<nlohmann::json::object_t&>();
      // Assigning through operator[] lets a later duplicate replace the earlier one: {"a":1,"a":2}
      // becomes {"a":2}.
      for (const auto& member : members()) object[std::string(member.key)] = member.value.to_value();
      return out;
    }
  }
  return nullptr;
}

// Containers are named without their contents, while scalars other than null show their value.
std::string Node::describe() const {
  switch (kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::integer: return "integer `" + std::to_string(integer()) + "`";
    case Kind::unsigned_integer: return "integer `" + std::to_string(unsigned_integer()) + "`";
    case Kind::floating: return "floating point `" + format_double_plain(floating()) + "`";
    case Kind::string: return "string " + debug_string(string());
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "null";
}

// In {"a": [1]} the array begins at byte 6 and ends at 9. This function reports column 6,
// error_at_end() column 9 and error_at_start() column 7; for a scalar, this one and error_at_end()
// agree.
Error Node::error(std::string message) const {
  if (doc_ == nullptr) return Error(std::move(message));
  const auto& entry = doc_->at(index_);
  const bool bracketed = entry.kind == Document::Kind::array || entry.kind == Document::Kind::object;
  return Error(std::move(message), doc_->position_after(bracketed ? entry.begin : entry.end));
}

Error Node::error_at_end(std::string message) const {
  if (doc_ == nullptr) return Error(std::move(message));
  return Error(std::move(message), doc_->position_after(doc_->at(index_).end));
}

Error Node::error_at_start(std::string message) const {
  if (doc_ == nullptr) return Error(std::move(message));
  // Adding 1 consumes the first byte itself, so the column counts that byte.
  return Error(std::move(message), doc_->position_after(doc_->at(index_).begin + 1));
}

Error Node::Member::key_error(std::string message) const {
  if (doc == nullptr) return Error(std::move(message));
  return Error(std::move(message), doc->position_after(key_end));
}

// Record::with_expected looks for this exact "invalid type: " prefix and ", expected " separator,
// so a change of wording here must be made there too.
Error Node::invalid_type(std::string_view expected) const {
  return error("invalid type: " + describe() + ", expected " + std::string(expected));
}

}  // namespace plivor::json
