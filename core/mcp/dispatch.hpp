#pragma once
// The answer to every MCP request kind: protocol-version and `_meta` rules, the tool and prompt
// routers, the library's default answers and the shaping of results by request generation.
//
// Threads: any thread; requests of one or several sessions may run concurrently.

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/rpc_error.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plivor::mcp {

// What a session knows of its protocol, read by every request of it.
struct SessionProtocol {
  std::optional<std::string> version;         // the version `initialize` answered
  bool metadata_session = false;              // opened by a request with `_meta` instead
  std::shared_ptr<const nlohmann::json> client_params;  // the `initialize` parameters
};

// The request's protocolVersion member, when it is a string.
std::optional<std::string> meta_protocol_version(const nlohmann::json& params);

// The full keys of the required `_meta` members a request lacks: protocolVersion, then
// clientCapabilities.
std::vector<std::string> missing_meta_fields(const nlohmann::json& params);

// Answers one request (`id` present). `session` is updated by `initialize`. Members are in byte
// order but for each listed tool's, which keep the tool definition's own order.
boost::asio::awaitable<std::expected<nlohmann::ordered_json, RpcError>> handle_request(
    const McpServer& server, std::string method, nlohmann::json params, nlohmann::json id, SessionProtocol& session);

// The same answer as compact JSON text, for the endpoint. The two lists are served as prepared
// once with the server state (the routers never change); everything else is serialized anew.
boost::asio::awaitable<std::expected<std::shared_ptr<const std::string>, RpcError>> answer_text(
    const McpServer& server, std::string method, nlohmann::json params, nlohmann::json id, SessionProtocol& session);

}  // namespace plivor::mcp
