// Typed reading: a T from text (errors with positions) or from a parsed value (the same errors
// without), for every type codec.hpp knows.
#pragma once

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/json/reader.hpp"

namespace plivor::json {

// Reads a T from a node: bool, integers of every width, float, double, std::string,
// nlohmann::json (free-form), std::vector, std::map<std::string, _> (kept-last),
// std::optional (null is empty), enumerations (EnumNames), records (RecordOf), Codec types.
template <class T>
std::expected<T, Error> read(const Node& node);

// Reads a T from text: syntax errors and typed errors alike carry " at line L column C".
template <class T>
std::expected<T, Error> from_text(std::string_view text);

// Reads a T from a parsed value: the same messages, without positions.
template <class T>
std::expected<T, Error> from_value(const nlohmann::json& value);

}  // namespace plivor::json

#include "core/json/detail/typed_read.hpp"
