// Records: a structure declared once, member by member, gives its reader (typed_read.hpp), its
// writer in declaration order (typed_write.hpp) and its schema (typed_schema.hpp). A header that
// declares a RecordOf includes this one; see README.md for a worked example.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/json/typed_read.hpp"
#include "core/json/typed_schema.hpp"
#include "core/json/typed_write.hpp"

namespace plivor::json {

// What a record does with keys it does not declare.
enum class Unknown { deny, ignore, collect };
// Whether a JSON null counts as absent for an optional member, or is read as a value (so a null
// where a string is expected is a type error).
enum class Null { absent, value };

// How a member's default shows. `automatic`: a member read by `optional` that is not a
// std::optional gets the `default` keyword (the record's default through its writer); others
// none. `keyword` always writes it; `omitted` writes none and the writer leaves the member out
// while it holds its default; `none` writes none.
enum class SchemaDefault { automatic, keyword, omitted, none };

struct FieldOptions {
  Null null = Null::absent;
  // Replaces the expected part of a type error of this member ("expected a plugin id").
  std::string expected{};
  // Write an empty std::optional as null instead of leaving the member out.
  bool write_null = false;
  // Schema: the member's text; a form in place of its type's (a shared field schema); the
  // validation keywords ({"maxLength": 64}), written where the form's type admits them; the
  // integer type word C++ cannot tell ("uint").
  std::string description{};
  nlohmann::json schema{};
  nlohmann::json keywords{};
  std::string format{};
  SchemaDefault schema_default = SchemaDefault::automatic;
};

template <class T>
class Record {
 public:
  using Reader = std::function<Status(T&, const Node&)>;
  using Writer = std::function<void(const T&, nlohmann::ordered_json&)>;

  explicit Record(std::string name) : name_(std::move(name)) {}

  // Absent is "missing field `key`"; null is read as a value.
  template <class M>
  Record& required(std::string_view key, M T::*member, FieldOptions options = {}) {
    options.null = Null::value;
    return add(key, true, member, options, {});
  }
  // Absent (or null, unless options.null is Null::value) keeps the member's initial value.
  template <class M>
  Record& optional(std::string_view key, M T::*member, FieldOptions options = {}) {
    return add(key, false, member, options, {});
  }
  // Absent (or null) sets `fallback`.
  template <class M>
  Record& optional(std::string_view key, M T::*member, M fallback, FieldOptions options = {}) {
    return add(key, false, member, options, [member, fallback](T& out) { out.*member = fallback; });
  }
  // A member read by a function of its own (lenient reading, diagnostics into the record...).
  // `write` may be empty: the member is then not written.
  // Its schema is `options.schema` (a free value `{}` when none is given).
  Record& custom(std::string_view key, Reader read, Writer write = {}, bool is_required = false,
                 FieldOptions options = {}) {
    Field field;
    field.key = std::string(key);
    field.required = is_required;
    field.options = std::move(options);
    field.read = std::move(read);
    field.write = std::move(write);
    field.schema_required = is_required;
    fields_.push_back(std::move(field));
    return *this;
  }

  // The record's text, and its `$defs` key when that differs from the name in its errors.
  Record& describe(std::string text) {
    description_ = std::move(text);
    return *this;
  }
  Record& schema_name(std::string name) {
    schema_name_ = std::move(name);
    return *this;
  }

  Record& deny_unknown() {
    unknown_ = Unknown::deny;
    return *this;
  }
  // Also read an array holding the members by position, in declaration order; members left
  // off the end are absent.
  Record& accept_sequence() {
    sequence_ = true;
    return *this;
  }
  Record& ignore_unknown() {
    unknown_ = Unknown::ignore;
    return *this;
  }
  // Unknown keys go into `extra` (a repeated unknown key keeps its last value) and are written
  // after the declared members.
  Record& collect_unknown(std::map<std::string, nlohmann::json> T::*extra) {
    unknown_ = Unknown::collect;
    extra_ = extra;
    return *this;
  }

  const std::string& name() const { return name_; }
  // The declared member names in declaration order; with `only_required`, those a reader must
  // find.
  std::vector<std::string_view> keys(bool only_required = false) const {
    std::vector<std::string_view> out;
    for (const auto& field : fields_) {
      if (!only_required || field.required) out.push_back(field.key);
    }
    return out;
  }
  const std::string& schema_name() const { return schema_name_.empty() ? name_ : schema_name_; }
  const std::string& description() const { return description_; }

  // The record's schema object: `type` "object", `additionalProperties` false when unknown
  // keys are refused, `properties` and `required` when not empty, its description.
  nlohmann::json schema_body(schema::Generator& generator) const;

  std::expected<T, Error> read(const Node& node) const;

  nlohmann::ordered_json write(const T& value) const;

 private:
  struct Field {
    std::string key;
    bool required = false;
    FieldOptions options;
    Reader read;
    Writer write;
    std::function<void(T&)> absent;
    // Schema: the type's form, whether it admits null, whether it is in `required`, and the
    // record's default of it as written.
    std::function<nlohmann::json(schema::Generator&)> form{};
    bool nullable = false;
    bool schema_required = false;
    bool default_keyword = false;
    std::function<nlohmann::ordered_json()> default_value{};
  };

  template <class M>
  Record& add(std::string_view key, bool is_required, M T::*member, const FieldOptions& options,
              std::function<void(T&)> absent);

  std::expected<T, Error> read_sequence(const Node& node) const;

  std::string expected_names(std::string_view none) const;

  static Error with_expected(Error error, const std::string& expected);

  std::string name_;
  std::string schema_name_;
  std::string description_;
  std::vector<Field> fields_;
  Unknown unknown_ = Unknown::deny;
  bool sequence_ = false;
  std::map<std::string, nlohmann::json> T::*extra_ = nullptr;
};


}  // namespace plivor::json

#include "core/json/detail/record.hpp"
