/*
 * Answers a request by first settling its generation, old-style or new-style, and then shaping the
 * result to match: new-style results carry a resultType, old-style ones do not. `initialize` skips
 * that step, because it is the request that fixes the session's version, which later requests fall
 * back on. Lists and tool results travel as ordered JSON to keep their inner order, while the
 * other answers are built as sorted JSON and converted at the end. answer_text and handle_request
 * are the two ways in and share these helpers; the first may serve lists from text prepared in
 * advance.
 */
#include "core/mcp/dispatch.hpp"

#include "core/logging/filter.hpp"
#include "core/logging/log.hpp"
#include "core/mcp/plugin_command_tools.hpp"
#include "core/mcp/route.hpp"
#include "core/mcp/server_info.hpp"
#include "core/json/writer.hpp"

#include <map>

namespace plivor::mcp {

namespace {

using Answer = std::expected<nlohmann::json, RpcError>;
// A tool's answer keeps the order of the result inside its sorted frame.
using OrderedAnswer = std::expected<nlohmann::ordered_json, RpcError>;

// These are the full member names looked up in `_meta`, prefix included; missing_meta_fields
// reports them in the same form, so an error names exactly the key to send.
const std::string kVersionKey = std::string(kMetaPrefix) + "protocolVersion";
const std::string kCapabilitiesKey = std::string(kMetaPrefix) + "clientCapabilities";

RpcError method_not_found(std::string_view method) { return RpcError{kMethodNotFound, std::string(method), {}}; }

// The pointer refers into params, so it is valid only while params lives unchanged. An absent
// `_meta` and one that is not an object both give null.
const nlohmann::json* meta_of(const nlohmann::json& params) {
  if (!params.is_object()) return nullptr;
  auto it = params.find("_meta");
  return it != params.end() && it->is_object() ? &*it : nullptr;
}

// Checks shape only: a listed capability may be absent, null or an object, and a member outside
// the list is ignored. {"roots": null} passes, {"roots": true} fails.
bool capabilities_decode(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  for (const char* key : {"experimental", "roots", "sampling", "elicitation", "extensions"}) {
    auto it = value.find(key);
    if (it != value.end() && !it->is_object() && !it->is_null()) return false;
  }
  return true;
}

nlohmann::json known_versions_json() {
  nlohmann::json out = nlohmann::json::array();
  for (auto v : kKnownVersions) out.push_back(v);
  return out;
}

std::optional<nlohmann::json> client_params(const SessionProtocol& session) {
  if (!session.client_params) return std::nullopt;
  return *session.client_params;
}

// Overwrites a resultType that is already there, unlike complete_ordered, which leaves an existing
// one as it is.
nlohmann::json complete(nlohmann::json result, bool new_style) {
  if (new_style) result["resultType"] = "complete";
  return result;
}

// The same for an ordered frame whose keys are sorted: "resultType" goes to its place in byte
// order, and every member keeps its own content's order.
nlohmann::ordered_json complete_ordered(nlohmann::ordered_json result, bool new_style) {
  if (!new_style || !result.is_object() || result.contains("resultType")) return result;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  bool placed = false;
  // The new member goes in before the first key that sorts after it. With content, isError and
  // structuredContent, it lands between the last two. This relies on the incoming keys being
  // sorted already.
  for (auto& [key, value] : result.items()) {
    if (!placed && key > "resultType") {
      json::append_new_member(out, "resultType", "complete");
      placed = true;
    }
    json::append_new_member(out, key, std::move(value));
  }
  // Reached when no key sorts after resultType, which includes an empty object.
  if (!placed) json::append_new_member(out, "resultType", "complete");
  return out;
}

// The envelope's members in byte order like every other answer; the items keep their own order,
// a tool's being name, description, inputSchema, outputSchema, annotations.
nlohmann::ordered_json listed(std::string_view key, nlohmann::ordered_json items, bool new_style) {
  // The null holds the place of the items: the envelope is sorted first and the items are put in
  // afterwards, because passing them through a sorted object would reorder the members of each
  // tool. For new-style tools the order is cacheScope, resultType, tools, ttlMs.
  nlohmann::json envelope = {{key, nullptr}};
  if (new_style) {
    envelope["ttlMs"] = 0;
    envelope["cacheScope"] = "public";
  }
  nlohmann::ordered_json out = json::to_ordered(complete(std::move(envelope), new_style));
  // Assigning to an existing key of an ordered object replaces its value and leaves its position
  // alone.
  out[std::string(key)] = std::move(items);
  return out;
}

nlohmann::ordered_json tools_listed(const ToolRouter& router, bool new_style) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& def : router.sorted_definitions()) {
    items.push_back(def->to_json());
    // Erases from the copy in the list, so the router's definition keeps its schema for the other
    // generation.
    if (!lists_output_schema(def->name, new_style)) items.back().erase("outputSchema");
  }
  return listed("tools", std::move(items), new_style);
}

nlohmann::ordered_json prompts_listed(const PromptRouter& router, bool new_style) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& def : router.sorted_definitions()) items.push_back(json::to_ordered(*def));
  return listed("prompts", std::move(items), new_style);
}

bool is_list(std::string_view method) { return method == "tools/list" || method == "prompts/list"; }

// Negotiates the version and never refuses: a known one is echoed, while an unknown, missing or
// non-string one leaves the protocolVersion that get_info supplied. Both session fields are set
// here, and request_generation and the request contexts read them later.
Answer initialize(const nlohmann::json& params, SessionProtocol& session) {
  std::string requested;
  if (params.is_object()) {
    if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string()) requested = it->get<std::string>();
  }
  nlohmann::json info = get_info();
  if (is_known_version(requested)) {
    info["protocolVersion"] = requested;
  } else {
    logging::warn(logging::kMcpProtocolTarget, "client requested unsupported protocol version; falling back to server default",
                  {{"client_requested", requested}, {"server_fallback", kServerProtocolVersion}});
  }
  // The session speaks the version answered, not the one asked for.
  session.version = info["protocolVersion"].get<std::string>();
  // Stored as shared constant data, so copies of the session refer to one object.
  session.client_params = std::make_shared<const nlohmann::json>(params);
  return info;
}

// The parameters are taken by value because the coroutine keeps using them after it suspends. The
// server is only referenced and has to outlive the call.
boost::asio::awaitable<OrderedAnswer> call_tool(const McpServer& server, nlohmann::json params, nlohmann::json id,
                                                SessionProtocol session, bool new_style) {
  std::string name;
  // A missing or non-string name stays empty and goes through the same lookup as any other name.
  if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
  const ToolRegistration* reg = server.tool_router().find(name);
  if (!reg) co_return std::unexpected(RpcError{kInvalidParams, "tool not found", {}});
  std::optional<nlohmann::json> arguments;
  // An explicit null counts as no arguments; a value of another type is passed on for the handler
  // to judge.
  if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) arguments = *it;
  std::optional<nlohmann::json> meta;
  if (const auto* m = meta_of(params)) meta = *m;
  auto route = reg->route;  // keep the handler alive across the wait
  // Named before the wait: g++ 12 mishandles a temporary inside co_await.
  ToolCallContext context{server, name, std::move(arguments), RequestContext{id, std::move(meta), client_params(session)}};
  auto call = (*route)(std::move(context));
  CallOutcome outcome = co_await std::move(call);
  if (!outcome) {
    const RpcError& e = outcome.error();
    constexpr std::string_view prefix = "failed to deserialize parameters:";
    // Arguments that the tool could not decode become an ordinary result with isError set, so the
    // caller reads the message as tool output. Both the code and the start of the message have to
    // match; any other error remains a protocol error.
    if (e.code == kInvalidParams && e.message.size() >= prefix.size() && e.message.starts_with(prefix)) {
      nlohmann::json text = {{"type", "text"}, {"text", e.message}};
      co_return json::to_ordered(complete({{"content", nlohmann::json::array({text})}, {"isError", true}}, new_style));
    }
    co_return std::unexpected(outcome.error());
  }
  nlohmann::ordered_json result = std::move(*outcome);
  // A handler's result may already carry resultType, as those from structured_result do, and
  // old-style answers must not have it.
  if (!new_style) result.erase("resultType");
  co_return complete_ordered(std::move(result), new_style);
}

boost::asio::awaitable<Answer> get_prompt(const McpServer& server, nlohmann::json params, nlohmann::json id,
                                          SessionProtocol session, bool new_style) {
  std::string name;
  if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
  const PromptRegistration* reg = server.prompt_router().find(name);
  // The error data lists the names that exist, so a client can correct itself without a second
  // request.
  if (!reg) {
    nlohmann::json names = nlohmann::json::array();
    for (const auto& def : server.prompt_router().sorted_definitions()) names.push_back(def->value("name", ""));
    co_return std::unexpected(RpcError{kInvalidParams, "prompt '" + name + "' not found", nlohmann::json{{"available_prompts", names}}});
  }
  std::optional<std::map<std::string, std::string>> arguments;
  // An object, even an empty one, gives a map; anything else leaves the arguments unset. Members
  // that are not strings are dropped silently: {"a": "x", "b": 1} passes on only a.
  if (auto it = params.find("arguments"); it != params.end() && it->is_object()) {
    arguments.emplace();
    for (const auto& [k, v] : it->items()) {
      if (v.is_string()) arguments->emplace(k, v.get<std::string>());
    }
  }
  std::optional<nlohmann::json> meta;
  if (const auto* m = meta_of(params)) meta = *m;
  auto route = reg->route;
  PromptContext context{server, name, std::move(arguments), RequestContext{id, std::move(meta), client_params(session)}};
  auto call = (*route)(std::move(context));
  auto answer = co_await std::move(call);
  if (!answer) co_return answer;
  nlohmann::json result = std::move(*answer);
  if (!new_style) result.erase("resultType");
  co_return complete(std::move(result), new_style);
}

}  // namespace

std::optional<std::string> meta_protocol_version(const nlohmann::json& params) {
  const nlohmann::json* meta = meta_of(params);
  if (!meta) return std::nullopt;
  auto it = meta->find(kVersionKey);
  if (it == meta->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A field of the wrong type counts as missing, just like an absent one. When `_meta` itself is
// absent, both keys are returned.
std::vector<std::string> missing_meta_fields(const nlohmann::json& params) {
  std::vector<std::string> missing;
  if (!meta_protocol_version(params)) missing.push_back(kVersionKey);
  const nlohmann::json* meta = meta_of(params);
  bool caps_ok = false;
  if (meta) {
    auto caps = meta->find(kCapabilitiesKey);
    caps_ok = caps != meta->end() && capabilities_decode(*caps);
  }
  if (!caps_ok) missing.push_back(kCapabilitiesKey);
  return missing;
}

namespace {

// Whether a request other than `initialize` is new-style, or the error that answers it.
std::expected<bool, RpcError> request_generation(std::string_view method, const nlohmann::json& params,
                                                 const SessionProtocol& session) {
  // A version in the request's own `_meta` is checked before anything else, so an unknown one gets
  // the error that lists the supported versions and not a complaint about missing fields.
  const std::optional<std::string> own = meta_protocol_version(params);
  if (own && !is_known_version(*own)) {
    return std::unexpected(RpcError{kUnsupportedProtocolVersion, "Unsupported protocol version",
                                    nlohmann::json{{"requested", *own}, {"supported", known_versions_json()}}});
  }
  // These three cases demand complete `_meta`: discovery, a session opened by metadata, and a
  // request that names a new-style version itself. Versions compare as strings, which puts dates
  // written like 2026-07-28 in time order.
  if (method == "server/discover" || session.metadata_session || (own && *own >= kNewStyleVersion)) {
    std::vector<std::string> missing = missing_meta_fields(params);
    if (!missing.empty()) {
      std::string text = "request _meta is missing or has malformed required fields: ";
      for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
      return std::unexpected(RpcError{kInvalidParams, std::move(text), {}});
    }
    return true;
  }
  // The request's own version outranks the session's. A session that initialized with a new-style
  // version is therefore new-style without `_meta` on each request, and with no version from
  // either side the request is old-style.
  const std::optional<std::string>& effective = own ? own : session.version;
  return effective && *effective >= kNewStyleVersion;
}

}  // namespace

// Serializes both lists once per generation, with the bool as index: 0 for old-style, 1 for
// new-style. The text comes from the same builders that list_answer uses, so prepared and fresh
// lists agree as long as the routers do not change.
PreparedLists prepare_lists(const ToolRouter& tools, const PromptRouter& prompts) {
  PreparedLists out;
  for (bool new_style : {false, true}) {
    out.tools[new_style] = std::make_shared<const std::string>(json::to_compact(tools_listed(tools, new_style)));
    out.prompts[new_style] = std::make_shared<const std::string>(json::to_compact(prompts_listed(prompts, new_style)));
  }
  return out;
}

namespace {

using ListAnswer = std::expected<nlohmann::ordered_json, RpcError>;

ListAnswer list_answer(const McpServer& server, std::string_view method, const nlohmann::json& params,
                       const SessionProtocol& session) {
  auto new_style = request_generation(method, params, session);
  if (!new_style) return std::unexpected(std::move(new_style.error()));
  return method == "tools/list" ? tools_listed(server.tool_router(), *new_style)
                                : prompts_listed(server.prompt_router(), *new_style);
}

// Every answer but the lists and the tool calls, whose members keep an order of their own.
boost::asio::awaitable<Answer> plain_answer(const McpServer& server, std::string method, nlohmann::json params,
                                            nlohmann::json id, SessionProtocol& session) {
  // Has to precede request_generation, which would refuse an unknown version in `_meta` before the
  // negotiation could fall back.
  if (method == "initialize") co_return initialize(params, session);

  auto generation = request_generation(method, params, session);
  if (!generation) co_return std::unexpected(std::move(generation.error()));
  const bool new_style = *generation;

  if (method == "ping") {
    // Ping exists for old-style requests only; a new-style one is told that the method is unknown.
    if (new_style) co_return std::unexpected(method_not_found(method));
    co_return nlohmann::json::object();
  }
  if (method == "server/discover") {
    nlohmann::json info = get_info();
    // The resultType is written without a test because request_generation accepts discovery only
    // as new-style.
    co_return nlohmann::json{{"supportedVersions", known_versions_json()},
                             {"capabilities", info["capabilities"]},
                             {"instructions", info["instructions"]},
                             {"resultType", "complete"},
                             {"_meta", {{std::string(kMetaPrefix) + "serverInfo", info["serverInfo"]}}}};
  }
  if (method == "completion/complete") {
    co_return complete({{"completion", {{"values", nlohmann::json::array()}}}}, new_style);
  }
  if (method == "prompts/get") {
    auto call = get_prompt(server, params, id, session, new_style);
    co_return co_await std::move(call);
  }
  if (method == "resources/list") co_return complete({{"resources", nlohmann::json::array()}}, new_style);
  if (method == "resources/templates/list") {
    co_return complete({{"resourceTemplates", nlohmann::json::array()}}, new_style);
  }
  co_return std::unexpected(method_not_found(method));
}

// Every answer but the lists.
boost::asio::awaitable<OrderedAnswer> json_answer(const McpServer& server, std::string method, nlohmann::json params,
                                                  nlohmann::json id, SessionProtocol& session) {
  if (method == "tools/call") {
    auto generation = request_generation(method, params, session);
    if (!generation) co_return std::unexpected(std::move(generation.error()));
    // The tool call gets its own copy of the session, whereas plain_answer takes a reference so
    // that `initialize` can update the caller's.
    auto call = call_tool(server, std::move(params), std::move(id), session, *generation);
    co_return co_await std::move(call);
  }
  auto call = plain_answer(server, std::move(method), std::move(params), std::move(id), session);
  auto answer = co_await std::move(call);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return json::to_ordered(*answer);
}

}  // namespace

boost::asio::awaitable<std::expected<std::shared_ptr<const std::string>, RpcError>> answer_text(
    const McpServer& server, std::string method, nlohmann::json params, nlohmann::json id, SessionProtocol& session) {
  // Absent or non-object params become an empty object here, so the code below works on an object
  // and `initialize` stores one.
  if (!params.is_object()) params = nlohmann::json::object();
  if (is_list(method)) {
    if (const PreparedLists* lists = server.prepared_lists()) {
      // Prepared text does not bypass the version and `_meta` rules: the generation is still
      // worked out for each request, both to refuse bad ones and to choose between the two texts.
      auto new_style = request_generation(method, params, session);
      if (!new_style) co_return std::unexpected(std::move(new_style.error()));
      // Hands out a shared pointer to constant text, so concurrent answers use one string without
      // copying it.
      co_return (method == "tools/list" ? lists->tools : lists->prompts)[*new_style];
    }
    auto answer = list_answer(server, method, params, session);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return std::make_shared<const std::string>(json::to_compact(*answer));
  }
  auto call = json_answer(server, std::move(method), std::move(params), std::move(id), session);
  auto answer = co_await std::move(call);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::make_shared<const std::string>(json::to_compact(*answer));
}

boost::asio::awaitable<std::expected<nlohmann::ordered_json, RpcError>> handle_request(
    const McpServer& server, std::string method, nlohmann::json params, nlohmann::json id, SessionProtocol& session) {
  if (!params.is_object()) params = nlohmann::json::object();
  // Lists are built anew on this path even when prepared text exists, since the caller wants JSON
  // and not text.
  if (is_list(method)) co_return list_answer(server, method, params, session);
  auto call = json_answer(server, std::move(method), std::move(params), std::move(id), session);
  co_return co_await std::move(call);
}

nlohmann::ordered_json structured_result(nlohmann::ordered_json value) {
  // The value appears twice in the result, as text and as structuredContent. The text has to be
  // made first, because the value is moved away below.
  nlohmann::json text = {{"type", "text"}, {"text", json::to_compact(value)}};
  nlohmann::json frame = {{"content", nlohmann::json::array({std::move(text)})}, {"isError", false}, {"resultType", "complete"}};
  nlohmann::ordered_json out = json::to_ordered(frame);
  out["structuredContent"] = std::move(value);  // last in byte order too
  return out;
}

}  // namespace plivor::mcp
