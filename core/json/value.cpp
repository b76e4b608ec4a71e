/*
 * Compares free-form values, converts them between the sorted and the insertion-ordered model, and
 * names them for error messages. Comparison and conversion are each one recursive template that
 * serves both models, with a compile-time branch where the object types differ. Nothing is stored
 * between calls.
 */
#include "core/json/value.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "core/json/writer.hpp"
#include "core/text/quote.hpp"

namespace plivor::json {
namespace {

// Integers are settled first, since signed and unsigned are two types in the library but one kind
// here. After that a differing type means unequal, which keeps 1 apart from 1.0; containers
// recurse so that the same rule holds at every depth.
template <class J>
bool equal(const J& a, const J& b) {
  using nlohmann::detail::value_t;
  const bool a_int = a.is_number_integer();  // signed or unsigned
  const bool b_int = b.is_number_integer();
  if (a_int && b_int) {
    if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
    const auto& u = a.is_number_unsigned() ? a : b;
    const auto& i = a.is_number_unsigned() ? b : a;
    const auto iv = i.template get<std::int64_t>();
    // The sign test must come before the cast: -1 cast to unsigned is 18446744073709551615 and
    // would equal that number.
    return iv >= 0 && static_cast<std::uint64_t>(iv) == u.template get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case value_t::array: {
      const auto& x = a.template get_ref<const typename J::array_t&>();
      const auto& y = b.template get_ref<const typename J::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t k = 0; k < x.size(); ++k) {
        if (!equal(x[k], y[k])) return false;
      }
      return true;
    }
    case value_t::object: {
      const auto& x = a.template get_ref<const typename J::object_t&>();
      const auto& y = b.template get_ref<const typename J::object_t&>();
      if (x.size() != y.size()) return false;
      if constexpr (std::is_same_v<J, nlohmann::json>) {
        // With equal sizes and unique keys, finding each key of x in y is enough; y cannot hold an
        // extra one.
        for (const auto& [key, value] : x) {
          auto it = y.find(key);
          if (it == y.end() || !equal(value, it->second)) return false;
        }
        return true;
      } else {
        // An ordered object's find is a scan: compare both sides sorted by key instead. Keys
        // are unique, so equal sorted sequences mean equal objects.
        auto sorted = [](const auto& object) {
          // Pointers are sorted rather than members, so no subtree is copied and the objects keep
          // their order.
          std::vector<const typename J::object_t::value_type*> out;
          out.reserve(object.size());
          for (const auto& member : object) out.push_back(&member);
          std::sort(out.begin(), out.end(), [](auto* l, auto* r) { return l->first < r->first; });
          return out;
        };
        const auto xs = sorted(x), ys = sorted(y);
        for (std::size_t k = 0; k < xs.size(); ++k) {
          if (xs[k]->first != ys[k]->first || !equal(xs[k]->second, ys[k]->second)) return false;
        }
        return true;
      }
    }
    default:
      return a == b;
  }
}

// Rebuilds the value node by node in the other model. Members are visited in the source's own
// order, so a sorted source gives a sorted result.
template <class To, class From>
To convert(const From& value) {
  using nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::array: {
      To out = To::array();
      for (const auto& element : value) out.push_back(convert<To>(element));
      return out;
    }
    case value_t::object: {
      To out = To::object();
      for (const auto& [key, v] : value.template get_ref<const typename From::object_t&>()) {
        if constexpr (std::is_same_v<To, nlohmann::ordered_json>) {
          // The source here is a sorted map with unique keys, which meets the precondition of
          // append_new_member.
          append_new_member(out, key, convert<To>(v));
        } else {
          out[key] = convert<To>(v);  // a repeated key keeps its last value
        }
      }
      return out;
    }
    case value_t::boolean: return value.template get<bool>();
    // Each number is fetched as exactly its stored type, because the result takes its kind from
    // the C++ type returned: a uint64 stays unsigned, a double stays a float.
    case value_t::number_integer: return value.template get<std::int64_t>();
    case value_t::number_unsigned: return value.template get<std::uint64_t>();
    case value_t::number_float: return value.template get<double>();
    // The bytes are copied without a UTF-8 check, so a broken string passes through unchanged.
    case value_t::string: return value.template get_ref<const std::string&>();
    default: return nullptr;
  }
}

}  // namespace

// A key that is already present is not replaced: both members stay, and to_plain later keeps the
// last. A value that is neither null nor an object makes get_ref throw.
void append_new_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value) {
  if (object.is_null()) object = nlohmann::ordered_json::object();
  auto& members = object.get_ref<nlohmann::ordered_json::object_t&>();
  // The ordered map is built on a vector of pairs; appending to that vector directly passes by the
  // key search of the map's own emplace.
  static_cast<nlohmann::ordered_json::object_t::Container&>(members).emplace_back(std::move(key), std::move(value));
}

bool strict_equal(const nlohmann::json& a, const nlohmann::json& b) { return equal(a, b); }
bool strict_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) { return equal(a, b); }

std::string debug_string(std::string_view s) { return text::quote_escaped(s); }

std::string describe_unexpected(const nlohmann::json& value) {
  using nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::null: return "null";
    case value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    // The form without an exponent is used, so 1e21 is named as `1000000000000000000000.0`.
    case value_t::number_float: return "floating point `" + format_double_plain(value.get<double>()) + "`";
    case value_t::string: return "string " + debug_string(value.get_ref<const std::string&>());
    // Containers are named by kind alone, which keeps a message short whatever they hold.
    case value_t::array: return "sequence";
    case value_t::object: return "map";
    default: return "unit";
  }
}

nlohmann::ordered_json to_ordered(const nlohmann::json& value) { return convert<nlohmann::ordered_json>(value); }
nlohmann::json to_plain(const nlohmann::ordered_json& value) { return convert<nlohmann::json>(value); }

}  // namespace plivor::json
