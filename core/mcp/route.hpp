#pragma once
// The route contract between a tool call and its body: decode the arguments (absent ones count
// as `{}`), run the body, and answer its result as structured content plus one compact text
// item holding the same JSON, or the body's error unchanged.

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/mcp/argument_errors.hpp"
#include "core/mcp/tool_router.hpp"

#include <exception>
#include <string>
#include <utility>

namespace plivor::mcp {

// The tool result of a value that converted: text item, structuredContent, isError false, the
// frame's keys sorted. The value's own key order is kept in both the text and the structured
// content; a plain value's keys are sorted at every level.
nlohmann::ordered_json structured_result(nlohmann::ordered_json value);
inline nlohmann::ordered_json structured_result(const nlohmann::json& value) {
  return structured_result(json::to_ordered(value));
}

namespace detail {

template <class Result>
CallOutcome shape_result(const Result& result) {
  nlohmann::ordered_json value;
  try {
    value = json::to_ordered(result);
    if constexpr (!keeps_declared_order<Result>) value = json::to_ordered(json::to_plain(value));
  } catch (const std::exception& e) {
    return std::unexpected(RpcError{kInternalError, std::string("Failed to serialize structured content: ") + e.what(), {}});
  }
  return structured_result(std::move(value));
}

}  // namespace detail

// Body: (const McpServer&, Params) -> awaitable<std::expected<Result, RpcError>>.
template <class Params, class Body>
ToolRoute make_route(Body body) {
  return [body = std::move(body)](ToolCallContext ctx) -> boost::asio::awaitable<CallOutcome> {
    const nlohmann::json arguments = ctx.arguments.value_or(nlohmann::json::object());
    auto params = json::from_value<Params>(arguments);
    if (!params) {
      co_return std::unexpected(RpcError{kInvalidParams, decode_failure_text(params.error(), arguments), {}});
    }
    auto run = body(ctx.server, std::move(*params));
    auto result = co_await std::move(run);
    if (!result) co_return std::unexpected(std::move(result.error()));
    co_return detail::shape_result(*result);
  };
}

// A tool without parameters never looks at its arguments. Body: (const McpServer&).
template <class Body>
ToolRoute make_route_without_params(Body body) {
  return [body = std::move(body)](ToolCallContext ctx) -> boost::asio::awaitable<CallOutcome> {
    auto run = body(ctx.server);
    auto result = co_await std::move(run);
    if (!result) co_return std::unexpected(std::move(result.error()));
    co_return detail::shape_result(*result);
  };
}

}  // namespace plivor::mcp
