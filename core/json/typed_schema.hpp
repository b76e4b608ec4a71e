// Typed schemas: the JSON Schema form of every type codec.hpp knows, and the whole document of
// a record.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/schema/generator.hpp"

namespace plivor::json {

// The schema form of a T: records and enumerations are defined in the generator's `$defs` and
// referenced; everything else is written inline. `format` names the integer type word where
// C++ cannot ("uint" for a size, which is a uint64 here).
template <class T>
nlohmann::json schema_form(schema::Generator& generator, std::string_view format = {});

// The whole schema document of a record: its schema object with `title`, `$schema` and `$defs`.
template <class T>
nlohmann::json schema_document();

}  // namespace plivor::json

#include "core/json/detail/typed_schema.hpp"
