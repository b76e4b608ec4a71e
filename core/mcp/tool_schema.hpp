#pragma once
// Published schemas of a tool definition: the generated schema of a type (2020-12, `$defs`,
// titled with the type's name), the input schema (root must be an object; root title and
// description dropped) and the output schema (root title and description dropped). Each is made
// once per type and shared. A type whose schema breaks the rules is a defect of the program and
// stops it.
//
// Threads: any thread; the caches are guarded by reader-writer locks.

#include "core/schema/generator.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::mcp {

using SharedSchema = std::shared_ptr<const nlohmann::json>;

// {"type":"object","properties":{}}, one instance for the process.
SharedSchema empty_object_schema();

// `type_name` is the full name used in the stop message, `title` the schema name.
SharedSchema schema_for(std::string_view title, const schema::SchemaFunction& build);
SharedSchema input_schema_for(std::string_view type_name, std::string_view title, const schema::SchemaFunction& build);
SharedSchema output_schema_for(std::string_view title, const schema::SchemaFunction& build);

// The input-schema rule on a generated root: the published copy, or the message saying why not.
std::expected<nlohmann::json, std::string> input_schema_of(const nlohmann::json& root);
nlohmann::json output_schema_of(const nlohmann::json& root);

// A tool definition: name, description, inputSchema and, when given, outputSchema.
nlohmann::json tool_definition(std::string_view name, std::string_view description, const SharedSchema& input,
                               const SharedSchema& output);

}  // namespace plivor::mcp
