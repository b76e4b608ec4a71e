/*
 * Builds the HTTP replies and event-stream text of the endpoint and checks what arrives before it
 * is dispatched. read_message settles the shape of the body, and check_protocol_header relies on
 * that shape when it compares the version header with the request's `_meta`. An empty optional
 * from the latter means the message may go on; otherwise it holds the reply to send.
 */
#include "core/mcp/endpoint_messages.hpp"

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/admission/admission.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/mcp/server_info.hpp"

namespace plivor::mcp::detail {

namespace http = boost::beast::http;

Reply plain(unsigned status, std::string text) {
  Reply r;
  r.status = static_cast<http::status>(status);
  r.body = std::move(text);
  // An empty body gets no content type.
  if (!r.body.empty()) r.content_type = "text/plain; charset=utf-8";
  return r;
}

Reply json_error(const nlohmann::json& id, std::int32_t code, std::string message) {
  Reply r;
  r.status = http::status::bad_request;
  r.content_type = "application/json";
  r.body = json::to_compact(nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}});
  return r;
}

// The view points into the request and is valid only while that lives. An absent header and an
// empty one look the same here, so callers that must tell them apart also ask has().
std::string_view header(const Request& req, std::string_view name) {
  auto it = req.find(name);
  return it == req.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
}

bool has(const Request& req, std::string_view name) { return req.find(name) != req.end(); }

// The blank line ends the event, and data must be a single line, since a line break inside it
// would end the field. Id 7 with data {} and no retry gives "id: 7", "data: {}" and an empty line.
void append_sse_event(std::string& out, std::uint64_t id, std::string_view data, bool retry) {
  out += "id: ";
  out += std::to_string(id);
  out += '\n';
  if (retry) out += "retry: 3000\n";
  out += "data: ";
  out += data;
  out += "\n\n";
}

std::string sse_event(std::uint64_t id, std::string_view data, bool retry) {
  std::string out;
  append_sse_event(out, id, data, retry);
  return out;
}

// Metadata sessions speak 2026-07-28 or later.
bool primes(const SessionProtocol& protocol) {
  return protocol.metadata_session || (protocol.version && *protocol.version >= kServerProtocolVersion);
}

// A message that is not a request has only its header judged. For a request the caller must ensure
// that `id` is present, because the error replies read it from a constant object without a check.
std::optional<Reply> check_protocol_header(const Request& req, const nlohmann::json& message, bool is_request) {
  std::string_view value = header(req, "MCP-Protocol-Version");
  bool present = has(req, "MCP-Protocol-Version");
  if (present && has_invalid_header_bytes(value)) {
    return plain(400, "Bad Request: Invalid MCP-Protocol-Version header encoding");
  }
  const std::string method = message.value("method", std::string());
  // Static, so that the reference below can bind to it without copying params.
  static const nlohmann::json no_params = nlohmann::json::object();
  auto found = message.find("params");
  const nlohmann::json& params = found != message.end() ? *found : no_params;
  std::optional<std::string> meta_version = is_request ? meta_protocol_version(params) : std::nullopt;
  if (!meta_version) {
    if (present && !is_known_version(value)) {
      return plain(400, "Bad Request: Unsupported MCP-Protocol-Version: " + std::string(value));
    }
    if (is_request && method != "initialize" && (method == "server/discover" || value == kNewStyleVersion)) {
      // The list is never empty here, since this branch is entered only when the request has no
      // protocolVersion in `_meta`.
      auto missing = missing_meta_fields(params);
      std::string text = "Invalid params: request _meta is missing or has malformed required fields: ";
      for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
      return json_error(message["id"], kInvalidParams, std::move(text));
    }
    return std::nullopt;
  }
  // The version for `initialize` is still being negotiated, so its header need not agree with
  // `_meta`.
  if (method == "initialize") return std::nullopt;
  if (!present) return json_error(message["id"], kHeaderMismatch, "request _meta protocolVersion requires MCP-Protocol-Version header");
  // The match is exact text; two known but different versions are refused as well.
  if (value != *meta_version) {
    return json_error(message["id"], kHeaderMismatch,
                      "MCP-Protocol-Version header (" + std::string(value) + ") does not match request _meta protocolVersion (" +
                          *meta_version + ")");
  }
  return std::nullopt;
}

std::expected<nlohmann::json, std::string> read_message(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return std::unexpected(value.error().to_string());
  if (!value->is_object()) return std::unexpected("expected a JSON-RPC message object");
  auto version = value->find("jsonrpc");
  if (version == value->end() || *version != "2.0") return std::unexpected("missing field `jsonrpc` \"2.0\"");
  auto method = value->find("method");
  if (method != value->end()) {
    if (!method->is_string()) return std::unexpected("invalid type: field `method`, expected a string");
    auto id = value->find("id");
    // A null or fractional id is refused, while a missing one passes and leaves a message without
    // an id.
    if (id != value->end() && !id->is_string() && !id->is_number_integer()) {
      return std::unexpected("invalid type: field `id`, expected a string or an integer");
    }
    auto params = value->find("params");
    if (params != value->end() && !params->is_object() && !params->is_null()) {
      return std::unexpected("invalid type: field `params`, expected a map");
    }
    return std::move(*value);
  }
  // Without a method the message can only be a response, which needs an id together with a result
  // or an error.
  if (value->contains("id") && (value->contains("result") || value->contains("error"))) return std::move(*value);
  return std::unexpected("data did not match any variant of a JSON-RPC message");
}

}  // namespace plivor::mcp::detail
