// The bodies of record.hpp's Record.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plivor::json {

template <class T>
nlohmann::json Record<T>::schema_body(schema::Generator& generator) const {
  nlohmann::json out{{"type", "object"}};
  if (unknown_ == Unknown::deny) out["additionalProperties"] = false;
  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const auto& field : fields_) {
    nlohmann::json form = field.form ? field.form(generator) : nlohmann::json::object();
    if (!field.options.schema.is_null()) form = field.options.schema;
    if (field.nullable) form = schema::nullable(std::move(form));
    if (!field.options.description.empty()) form["description"] = field.options.description;
    if (field.default_keyword) form["default"] = nlohmann::json(field.default_value());
    schema::add_keywords(form, field.options.keywords);
    properties[field.key] = std::move(form);
    if (field.schema_required) required.push_back(field.key);
  }
  // Empty lists are left out: a record with no fields, no description and unknown keys allowed
  // yields just {"type": "object"}.
  if (!properties.empty()) out["properties"] = std::move(properties);
  if (!required.empty()) out["required"] = std::move(required);
  if (!description_.empty()) out["description"] = description_;
  return out;
}

// Starts from a value-initialized T, takes the members in their given order and stops at the first
// error. A second pass then handles the declared fields that never appeared. Key problems are
// reported before the member's value is looked at.
template <class T>
std::expected<T, Error> Record<T>::read(const Node& node) const {
  if (sequence_ && node.kind() == Node::Kind::array) return read_sequence(node);
  if (node.kind() != Node::Kind::object) return std::unexpected(node.invalid_type("struct " + name_));
  T out{};
  // Runs parallel to fields_. It catches a repeated key in the first loop and tells the second
  // loop which fields were missing.
  std::vector<bool> seen(fields_.size(), false);
  for (const auto& member : node.members()) {
    // Ending at fields_.size() means no declared key matched: with three fields, an unknown key
    // leaves index at 3.
    std::size_t index = 0;
    while (index < fields_.size() && fields_[index].key != member.key) ++index;
    if (index == fields_.size()) {
      switch (unknown_) {
        case Unknown::deny:
          return std::unexpected(member.key_error("unknown field `" + std::string(member.key) + "`, " +
                                                  expected_names("there are no fields")));
        case Unknown::ignore:
          break;
        // Needs extra_ to be set. A repeated unknown key overwrites the earlier value, whereas a
        // repeated declared key is an error.
        case Unknown::collect:
          (out.*extra_)[std::string(member.key)] = member.value.to_value();
          break;
      }
      continue;
    }
    const Field& field = fields_[index];
    if (seen[index]) return std::unexpected(member.key_error("duplicate field `" + field.key + "`"));
    seen[index] = true;
    // This null still counts as seen, so the second loop won't call absent again. A required field
    // skips this branch and hands the null to its own reader.
    if (member.value.is_null() && field.options.null == Null::absent && !field.required) {
      if (field.absent) field.absent(out);
      continue;
    }
    if (auto status = field.read(out, member.value); !status) {
      return std::unexpected(with_expected(std::move(status.error()), field.options.expected));
    }
  }
  // Goes in declaration order: if `a` and `b` are both required and missing, the error names `a`,
  // declared first.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (seen[i]) continue;
    if (fields_[i].required) return std::unexpected(node.error_at_end("missing field `" + fields_[i].key + "`"));
    if (fields_[i].absent) fields_[i].absent(out);
  }
  return out;
}

// Lets each field's writer add its member or skip it, in declaration order, then appends the
// collected extras.
template <class T>
nlohmann::ordered_json Record<T>::write(const T& value) const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& field : fields_) {
    if (field.write) field.write(value, out);
  }
  if (extra_ != nullptr) {
    // Only the declared members can clash with an extra key: look among those, never among
    // the extras already written.
    const std::size_t declared = out.size();
    // The container is held by reference and begin() is taken afresh for each key, because
    // appending an extra can reallocate the storage and invalidate a kept iterator.
    const auto& items = out.get_ref<const nlohmann::ordered_json::object_t&>();
    for (const auto& [key, v] : value.*extra_) {
      const auto clash = std::find_if(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(declared),
                                      [&](const auto& item) { return item.first == key; });
      // An extra whose key was already written is dropped, so the declared field wins. With
      // declared at 2, the search for a second extra covers positions 0 and 1 only, not the first
      // extra at 2.
      if (clash == items.begin() + static_cast<std::ptrdiff_t>(declared)) {
        append_new_member(out, key, json::to_ordered(v));
      }
    }
  }
  return out;
}

// Captures the member pointer in closures, so fields_ can hold members of different types M behind
// one Field type. Returns *this so declarations can be chained.
template <class T>
template <class M>
Record<T>& Record<T>::add(std::string_view key, bool is_required, M T::*member, const FieldOptions& options,
                       std::function<void(T&)> absent) {
  std::string name(key);
  Reader reader = [member](T& out, const Node& node) -> Status {
    auto v = json::read<M>(node);
    if (!v) return std::unexpected(std::move(v.error()));
    out.*member = std::move(*v);
    return {};
  };
  constexpr bool is_nullable = detail::is_optional<M>::value;
  // A member left out at its default is compared by its written form, made once here.
  std::optional<std::string> default_text;
  // The default is T{} after absent has run. If absent sets an integer member to 5, default_text
  // is "5" and the writer leaves the member out whenever it equals 5.
  if (options.schema_default == SchemaDefault::omitted) {
    T initial{};
    if (absent) absent(initial);
    default_text = to_compact(json::to_ordered(initial.*member));
  }
  Writer writer = [member, name, write_null = options.write_null, default_text](const T& in, nlohmann::ordered_json& out) {
    if constexpr (detail::is_optional<M>::value) {
      // With write_null an empty optional goes on to become null, yet it is still left out below
      // if default_text is itself "null".
      if (!(in.*member).has_value() && !write_null) return;
    } else {
      (void)write_null;
    }
    auto written = json::to_ordered(in.*member);
    if (default_text && to_compact(written) == *default_text) return;
    out[name] = std::move(written);
  };
  // Under automatic, a field gets a default in the schema only when it may be missing and isn't an
  // optional type.
  const bool keyword = options.schema_default == SchemaDefault::keyword ||
                       (options.schema_default == SchemaDefault::automatic && !is_required && !is_nullable);
  Field field;
  field.key = std::move(name);
  field.required = is_required;
  field.options = options;
  field.read = std::move(reader);
  field.write = std::move(writer);
  field.absent = std::move(absent);
  field.form = [format = options.format](schema::Generator& g) { return json::schema_form<M>(g, format); };
  field.nullable = is_nullable;
  field.default_keyword = keyword;
  // Narrower than `required`: a required std::optional is not listed in the schema's required
  // array, though read() still rejects an object without it.
  field.schema_required = is_required && !is_nullable && !keyword && !default_text;
  if (keyword) {
    // Copies field.absent, since the `absent` parameter has already been moved from at this point.
    // The default is rebuilt on each call.
    field.default_value = [member, absent = field.absent]() {
      T initial{};
      if (absent) absent(initial);
      if constexpr (detail::is_optional<M>::value) {
        if (!(initial.*member).has_value()) return nlohmann::ordered_json(nullptr);
      }
      return json::to_ordered(initial.*member);
    };
  }
  fields_.push_back(std::move(field));
  return *this;
}

// Reads the array by position, elements[i] into fields_[i], so declaration order is part of the
// accepted format. A longer array fails whatever unknown_ says. A shorter one passes only if the
// fields left over are not required: of three fields with the last optional, two elements are
// enough.
template <class T>
std::expected<T, Error> Record<T>::read_sequence(const Node& node) const {
  const auto elements = node.elements();
  if (elements.size() > fields_.size()) {
    return std::unexpected(node.error_at_end("invalid length " + std::to_string(elements.size()) +
                                             ", expected fewer elements in array"));
  }
  T out{};
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& field = fields_[i];
    if (i >= elements.size()) {
      if (field.required) {
        return std::unexpected(node.error_at_end("invalid length " + std::to_string(elements.size()) +
                                                 ", expected struct " + name_ + " with " +
                                                 std::to_string(fields_.size()) + " elements"));
      }
      if (field.absent) field.absent(out);
      continue;
    }
    const Node& value = elements[i];
    // Same null rule as read(); no record of seen fields is needed because each position is
    // visited once.
    if (value.is_null() && field.options.null == Null::absent && !field.required) {
      if (field.absent) field.absent(out);
      continue;
    }
    if (auto status = field.read(out, value); !status) {
      return std::unexpected(with_expected(std::move(status.error()), field.options.expected));
    }
  }
  return out;
}

// The views point into the keys held by fields_, which outlive the call.
template <class T>
std::string Record<T>::expected_names(std::string_view none) const {
  std::vector<std::string_view> names;
  for (const auto& f : fields_) names.push_back(f.key);
  return detail::expected_names(names, none);
}

// Swaps the end of an invalid type message for the field's own wording and keeps the position.
// With expected "a path", "invalid type: integer `1`, expected a string" becomes "invalid type:
// integer `1`, expected a path". Such errors from values nested in the field are reworded too.
template <class T>
Error Record<T>::with_expected(Error error, const std::string& expected) {
  if (expected.empty() || !error.message().starts_with("invalid type: ")) return error;
  // Searches from the right because the quoted found value may itself contain this text.
  const auto at = error.message().rfind(", expected ");
  if (at == std::string::npos) return error;
  return Error(error.message().substr(0, at) + ", expected " + expected, error.position());
}

}  // namespace plivor::json
