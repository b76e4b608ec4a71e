#include "core/mcp/tool_schema.hpp"

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <variant>

namespace plivor::mcp {

namespace {

[[noreturn]] void stop_program(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

template <class V>
class SchemaCache {
 public:
  template <class Make>
  V get(std::string_view key, Make make) {
    {
      std::shared_lock lock(mutex_);
      if (auto it = map_.find(key); it != map_.end()) return it->second;
    }
    V made = make();
    std::unique_lock lock(mutex_);
    return map_.emplace(std::string(key), std::move(made)).first->second;
  }

 private:
  std::shared_mutex mutex_;
  std::map<std::string, V, std::less<>> map_;
};

SchemaCache<SharedSchema>& schema_cache() {
  static SchemaCache<SharedSchema> cache;
  return cache;
}
SchemaCache<std::variant<SharedSchema, std::string>>& input_cache() {
  static SchemaCache<std::variant<SharedSchema, std::string>> cache;
  return cache;
}
SchemaCache<SharedSchema>& output_cache() {
  static SchemaCache<SharedSchema> cache;
  return cache;
}

nlohmann::json without_root_texts(const nlohmann::json& root) {
  nlohmann::json out = root;
  out.erase("title");
  out.erase("description");
  return out;
}

}  // namespace

SharedSchema empty_object_schema() {
  static const SharedSchema schema = std::make_shared<const nlohmann::json>(
      nlohmann::json{{"type", "object"}, {"properties", nlohmann::json::object()}});
  return schema;
}

SharedSchema schema_for(std::string_view title, const schema::SchemaFunction& build) {
  return schema_cache().get(title, [&] {
    schema::Generator generator;
    nlohmann::json root = generator.root_schema(title, build);
    if (!root.is_object()) {
      stop_program("Schema serialization produced non-object value: expected JSON object but got " + root.dump());
    }
    return std::make_shared<const nlohmann::json>(std::move(root));
  });
}

std::expected<nlohmann::json, std::string> input_schema_of(const nlohmann::json& root) {
  auto type = root.find("type");
  const std::string name = "inputSchema";
  if (type == root.end()) {
    return std::unexpected("Schema is missing 'type' field. MCP specification requires " + name +
                           " to have root type 'object'.");
  }
  if (!type->is_string()) {
    return std::unexpected("Schema 'type' field has unexpected format: " + type->dump() + ". Expected \"object\".");
  }
  if (type->get<std::string>() != "object") {
    return std::unexpected("MCP specification requires tool " + name + " to have root type 'object', but found '" +
                           type->get<std::string>() + "'.");
  }
  return without_root_texts(root);
}

nlohmann::json output_schema_of(const nlohmann::json& root) { return without_root_texts(root); }

SharedSchema input_schema_for(std::string_view type_name, std::string_view title, const schema::SchemaFunction& build) {
  auto outcome = input_cache().get(title, [&]() -> std::variant<SharedSchema, std::string> {
    auto published = input_schema_of(*schema_for(title, build));
    if (!published) return published.error();
    return std::make_shared<const nlohmann::json>(std::move(*published));
  });
  if (auto* message = std::get_if<std::string>(&outcome)) {
    stop_program("Invalid input schema for `" + std::string(type_name) + "`: " + *message);
  }
  return std::get<SharedSchema>(outcome);
}

SharedSchema output_schema_for(std::string_view title, const schema::SchemaFunction& build) {
  return output_cache().get(title, [&] {
    return std::make_shared<const nlohmann::json>(output_schema_of(*schema_for(title, build)));
  });
}

nlohmann::json tool_definition(std::string_view name, std::string_view description, const SharedSchema& input,
                               const SharedSchema& output) {
  nlohmann::json def = {{"name", name}, {"description", description}, {"inputSchema", *input}};
  if (output) def["outputSchema"] = *output;
  return def;
}

}  // namespace plivor::mcp
