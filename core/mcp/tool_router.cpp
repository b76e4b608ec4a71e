/*
 * Keeps tools and prompts by name, each as a shared definition paired with the route that serves
 * it. Adding or merging under a name already taken replaces the earlier entry, and a badly formed
 * tool name is logged but still registered. Lookups return a pointer into the router's own map, or
 * null, while listings are sorted by name so that their order does not depend on the map's.
 */
#include "core/mcp/tool_router.hpp"

#include "core/logging/log.hpp"

#include <algorithm>

namespace plivor::mcp {

// Without data the member is left out altogether instead of being sent as null.
nlohmann::json RpcError::to_json() const {
  nlohmann::json out = {{"code", code}, {"message", message}};
  if (data) out["data"] = *data;
  return out;
}

namespace {

// Serves both routers, as it needs only a mapped type with a Definition and a definition pointer.
// The views in named point at the map's keys, so the map must not change during the call; the
// result holds shared pointers and outlives later changes.
template <class Map>
auto sorted_of(const Map& map) {
  using Definition = typename Map::mapped_type::Definition;
  std::vector<std::pair<std::string_view, std::shared_ptr<const Definition>>> named;
  named.reserve(map.size());
  for (const auto& [name, reg] : map) named.emplace_back(name, reg.definition);
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::shared_ptr<const Definition>> out;
  out.reserve(named.size());
  for (auto& [name, def] : named) out.push_back(std::move(def));
  return out;
}

bool allowed_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

}  // namespace

// Collects every problem instead of stopping at the first: "-a b" yields both the space and the
// leading dash. An empty result means the name is well formed.
std::vector<std::string> tool_name_problems(std::string_view name) {
  std::vector<std::string> out;
  if (name.empty()) out.emplace_back("tool name is empty");
  // Counts bytes: 128 pass and 129 are reported.
  if (name.size() > 128) out.emplace_back("tool name exceeds 128 characters");
  if (name.find(' ') != std::string_view::npos) out.emplace_back("tool name contains spaces");
  if (name.find(',') != std::string_view::npos) out.emplace_back("tool name contains commas");
  // The empty test must come first, since front() and back() are undefined on an empty view. A
  // name such as "-a." is reported once, not once for each end.
  if (!name.empty() && (name.front() == '-' || name.front() == '.' || name.back() == '-' || name.back() == '.')) {
    out.emplace_back("tool name starts or ends with a dash or a dot");
  }
  // Spaces and commas are let through because they have their own messages above, so "a b" is
  // reported once and "a/b" only here. An empty name passes as well and keeps its single message.
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == ',' || allowed_name_char(c); })) {
    out.emplace_back("tool name contains characters outside A-Z, a-z, 0-9, _, - and .");
  }
  return out;
}

void ToolRouter::add(ToolDefinition definition, ToolRoute route) {
  // Copied before the definition is moved away below, because the name is still needed as the key.
  std::string name = definition.name;
  for (const auto& problem : tool_name_problems(name)) {
    logging::warn("plivor_core::mcp::protocol", problem, {{"tool", name}});
  }
  routes_.insert_or_assign(std::move(name),
                           ToolRegistration{std::make_shared<const ToolDefinition>(std::move(definition)),
                                            std::make_shared<const ToolRoute>(std::move(route))});
}

// Entries of other win over existing ones with the same name. The keys are const inside the map
// and are copied, while the registrations are moved.
void ToolRouter::merge(ToolRouter other) {
  for (auto& [name, reg] : other.routes_) routes_.insert_or_assign(name, std::move(reg));
}

// The pointer refers to the entry itself, so a later add under the same name changes what it
// shows. Copying the shared pointers out of it keeps the old definition and route alive.
const ToolRegistration* ToolRouter::find(std::string_view name) const {
  auto it = routes_.find(std::string(name));
  return it == routes_.end() ? nullptr : &it->second;
}

std::vector<std::shared_ptr<const ToolDefinition>> ToolRouter::sorted_definitions() const { return sorted_of(routes_); }

void PromptRouter::add(nlohmann::json definition, PromptRoute route) {
  // A definition without a "name" is stored under the empty string, where a second one like it
  // would replace it. Unlike tool names, prompt names are not checked.
  std::string name = definition.value("name", std::string());
  prompts_.insert_or_assign(std::move(name),
                            PromptRegistration{std::make_shared<const nlohmann::json>(std::move(definition)),
                                               std::make_shared<const PromptRoute>(std::move(route))});
}

const PromptRegistration* PromptRouter::find(std::string_view name) const {
  auto it = prompts_.find(std::string(name));
  return it == prompts_.end() ? nullptr : &it->second;
}

std::vector<std::shared_ptr<const nlohmann::json>> PromptRouter::sorted_definitions() const {
  return sorted_of(prompts_);
}

}  // namespace plivor::mcp
