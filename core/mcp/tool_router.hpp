#pragma once
// Tool and prompt routers: maps from the exact name to a published definition and its route.
// Built once with the server state and read-only afterwards, so lookups take no lock. A tool
// definition holds the shared published schemas of its records; a copy of the router copies
// shared references only, never a schema.

#include "core/mcp/rpc_error.hpp"
#include "core/mcp/catalogue/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace plivor::mcp {

class McpServer;

// What a route learns of the request beside its arguments.
struct RequestContext {
  nlohmann::json id;                        // the JSON-RPC request id
  std::optional<nlohmann::json> meta;       // the request's `_meta`
  std::optional<nlohmann::json> client_params;  // the session's `initialize` parameters
};

struct ToolCallContext {
  const McpServer& server;
  std::string name;
  std::optional<nlohmann::json> arguments;  // absent when the call has none
  RequestContext request;
};

// A tool result object (content, structuredContent, isError), or an error answer. Ordered: the
// frame's keys are sorted, and a result with a declared key order keeps it inside.
using CallOutcome = std::expected<nlohmann::ordered_json, RpcError>;
using ToolRoute = std::function<boost::asio::awaitable<CallOutcome>(ToolCallContext)>;

struct ToolRegistration {
  using Definition = ToolDefinition;
  std::shared_ptr<const ToolDefinition> definition;  // the published `Tool` object
  std::shared_ptr<const ToolRoute> route;
};

class ToolRouter {
 public:
  // Stores the registration under its definition's name, replacing one of the same name. A
  // name outside the MCP naming guidance draws warnings and is registered all the same.
  void add(ToolDefinition definition, ToolRoute route);
  // Adds every registration of `other` by the same rule.
  void merge(ToolRouter other);
  const ToolRegistration* find(std::string_view name) const;
  // The definitions sorted by name in byte order.
  std::vector<std::shared_ptr<const ToolDefinition>> sorted_definitions() const;
  std::size_t size() const { return routes_.size(); }

 private:
  std::unordered_map<std::string, ToolRegistration> routes_;
};

struct PromptContext {
  const McpServer& server;
  std::string name;
  std::optional<std::map<std::string, std::string>> arguments;
  RequestContext request;
};

using PromptRoute = std::function<boost::asio::awaitable<std::expected<nlohmann::json, RpcError>>(PromptContext)>;

struct PromptRegistration {
  using Definition = nlohmann::json;
  std::shared_ptr<const nlohmann::json> definition;  // the published `Prompt` object
  std::shared_ptr<const PromptRoute> route;
};

class PromptRouter {
 public:
  void add(nlohmann::json definition, PromptRoute route);
  const PromptRegistration* find(std::string_view name) const;
  std::vector<std::shared_ptr<const nlohmann::json>> sorted_definitions() const;

 private:
  std::unordered_map<std::string, PromptRegistration> prompts_;
};

// The MCP guidance for tool names: the problems `name` has, empty when it has none.
std::vector<std::string> tool_name_problems(std::string_view name);

}  // namespace plivor::mcp
