#pragma once
// What the MCP endpoint reads and writes around HTTP itself: a POSTed JSON-RPC message and the
// protocol-version rules of its headers, the plain-text and JSON-RPC error replies, and the
// events of an event stream.
//
// Threads: any thread; pure functions.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "core/mcp/session_store.hpp"

namespace plivor::mcp::detail {

using Request = boost::beast::http::request<boost::beast::http::string_body>;

// An answer before it is written: status, body, its type when there is a body, more headers, and
// whether the connection ends after it.
struct Reply {
  boost::beast::http::status status = boost::beast::http::status::ok;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;
};

// `text` as text/plain (no type for an empty body).
Reply plain(unsigned status, std::string text);
// 400 with a JSON-RPC error object for the request `id`.
Reply json_error(const nlohmann::json& id, std::int32_t code, std::string message);

// A header's value; empty when absent (has() tells the two apart).
std::string_view header(const Request& req, std::string_view name);
bool has(const Request& req, std::string_view name);

// One event: its id, the retry hint when asked for, its data line.
void append_sse_event(std::string& out, std::uint64_t id, std::string_view data, bool retry);
std::string sse_event(std::uint64_t id, std::string_view data, bool retry);

// Whether a session's streams open with a priming event.
bool primes(const SessionProtocol& protocol);

// What the protocol-version rules say of a POSTed message; empty when it passes.
std::optional<Reply> check_protocol_header(const Request& req, const nlohmann::json& message, bool is_request);

// A JSON-RPC request, notification or response; else the reason it is none.
std::expected<nlohmann::json, std::string> read_message(std::string_view body);

}  // namespace plivor::mcp::detail
