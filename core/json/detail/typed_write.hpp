// The bodies of typed_write.hpp.
#pragma once

#include <cstdint>
#include <string>

namespace plivor::json {

// The inverse of read(), with the branches in the same order so that a type is written by the same
// kind of declaration that reads it. ordered_json keeps insertion order, so record fields come out
// as declared.
template <class T>
nlohmann::ordered_json to_ordered(const T& value) {
  if constexpr (detail::has_codec<T>) {
    return Codec<T>::write(value);
  } else if constexpr (detail::has_record<T>) {
    return RecordOf<T>::record().write(value);
  } else if constexpr (detail::has_enum_names<T>) {
    return std::string(enum_name(value));
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_integral_v<T>) {
    // Widens to 64 bits while keeping the signedness, so the largest uint64_t is not turned into
    // -1.
    if constexpr (std::is_signed_v<T>) {
      return static_cast<std::int64_t>(value);
    } else {
      return static_cast<std::uint64_t>(value);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return json::to_ordered(value);
  } else if constexpr (detail::is_optional<T>::value) {
    // An empty optional becomes null here; leaving the member out altogether is decided earlier,
    // by the field's writer in Record::add.
    if (!value) return nullptr;
    return to_ordered(*value);
  } else if constexpr (detail::is_vector<T>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& element : value) out.push_back(to_ordered(element));
    return out;
  } else if constexpr (detail::is_map<T>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Map keys are unique, so each one really is new to the object being built.
    for (const auto& [key, v] : value) append_new_member(out, key, to_ordered(v));
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON writer for this type: declare RecordOf, EnumNames or Codec");
  }
}

// This function and the two below build the same ordered tree and differ only in the final
// serializer.
template <class T>
std::string file_text(const T& value) {
  return to_file_text(to_ordered(value));
}
template <class T>
std::string compact_text(const T& value) {
  return to_compact(to_ordered(value));
}
template <class T>
std::string value_text(const T& value) {
  return to_value_text(to_ordered(value));
}

}  // namespace plivor::json
