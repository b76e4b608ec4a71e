// Typed writing: a value in declaration order (records), by name (enumerations), or in its plain
// JSON form, and the three text forms of writer.hpp.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace plivor::json {

// The value in declaration order (records), names (enumerations), or its plain JSON form.
template <class T>
nlohmann::ordered_json to_ordered(const T& value);

// The three text forms of a typed value.
template <class T>
std::string file_text(const T& value);
template <class T>
std::string compact_text(const T& value);
template <class T>
std::string value_text(const T& value);

}  // namespace plivor::json

#include "core/json/detail/typed_write.hpp"
