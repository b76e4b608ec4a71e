#pragma once
// The 37 tool registrations, one per row of the tool table, and the binding of tool bodies to
// them by name.
//
// Every tool's published definition (name, description, input and output schema) and its route
// are made here, on every construction, whether or not its body exists yet. A body is its own
// function in its module and is bound to its tool with one line in that module's binder:
//
//   void bind_plugin_tools(ToolBodies& bodies) {
//     bodies.bind<"plugin_read">(plugin_read);
//   }
//
// The compiler checks the body against the tool's parameter and result records (ToolSpec). A
// body takes (const McpServer&, Params) - or (const McpServer&) for a tool without parameters -
// and returns the Result, std::expected<Result, RpcError>, or an awaitable of either. A tool
// whose body is not bound answers -32603 "tool `<name>` is not built yet" once its arguments
// decode. The store group's tools pass the store-client guard (require_store_client) first.
//
// Threads: build_tool_router() on the thread of the first request that needs it; the routes on
// any thread.

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/mcp/plugin_command_tools.hpp"  // command_call_result
#include "core/mcp/route.hpp"
#include "core/mcp/tool_router.hpp"
#include "core/mcp/catalogue/tool_table.hpp"

namespace plivor::mcp {

class McpServer;

namespace detail {

template <class T>
struct is_awaitable : std::false_type {};
template <class T>
struct is_awaitable<boost::asio::awaitable<T>> : std::true_type {};
template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

// The tool result of a body's value: structured content for a record; for a free value the
// compact text always and structured content only when it is an object; a content result as
// the body built it.
template <class Result>
CallOutcome shape_body_result(Result&& result) {
  using R = std::remove_cvref_t<Result>;
  if constexpr (std::is_same_v<R, ContentResult>) {
    return std::move(result.result);
  } else if constexpr (std::is_same_v<R, AnyValue>) {
    return command_call_result(std::move(result));
  } else {
    return shape_result(result);
  }
}

template <class Result, class Value>
std::expected<Result, RpcError> as_expected(Value&& value) {
  using V = std::remove_cvref_t<Value>;
  if constexpr (is_expected<V>::value) {
    static_assert(std::is_same_v<typename V::value_type, Result>, "the body answers another result record");
    static_assert(std::is_same_v<typename V::error_type, RpcError>, "a body fails with an RpcError");
    return std::forward<Value>(value);
  } else {
    static_assert(std::is_same_v<V, Result>, "the body answers another result record");
    return std::forward<Value>(value);
  }
}

template <class Result, class Call>
boost::asio::awaitable<CallOutcome> run_body(Call call) {
  auto started = call();
  using Started = decltype(started);
  std::expected<Result, RpcError> outcome;
  if constexpr (is_awaitable<Started>::value) {
    auto value = co_await std::move(started);
    outcome = as_expected<Result>(std::move(value));
  } else {
    outcome = as_expected<Result>(std::move(started));
  }
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return shape_body_result(std::move(*outcome));
}

// A route that decodes the tool's parameters and hands them to `run(server, params)`.
template <class Params, class Run>
ToolRoute decoding_route(Run run) {
  return [run = std::move(run)](ToolCallContext ctx) -> boost::asio::awaitable<CallOutcome> {
    if constexpr (std::is_same_v<Params, NoParams>) {
      co_return co_await run(ctx.server, NoParams{});
    } else {
      const nlohmann::json arguments = ctx.arguments.value_or(nlohmann::json::object());
      auto params = json::from_value<Params>(arguments);
      if (!params) {
        co_return std::unexpected(
            RpcError{kInvalidParams, decode_failure_text(params.error(), arguments), {}});
      }
      co_return co_await run(ctx.server, std::move(*params));
    }
  };
}

}  // namespace detail

// The bodies bound so far, by tool name.
class ToolBodies {
 public:
  // Runs the body with the decoded parameters of its tool (a Params* of its ToolSpec, moved
  // from), or with nothing for a tool without parameters.
  using BoundBody = std::function<boost::asio::awaitable<CallOutcome>(const McpServer&, void* params)>;

  template <ToolName Name, class Body>
  void bind(Body body) {
    using Spec = ToolSpec<Name>;
    using Params = typename Spec::Params;
    using Result = typename Spec::Result;
    bodies_.insert_or_assign(
        std::string(Name.view()),
        BoundBody([body = std::move(body)](const McpServer& server, void* raw) -> boost::asio::awaitable<CallOutcome> {
          if constexpr (std::is_same_v<Params, NoParams>) {
            (void)raw;
            co_return co_await detail::run_body<Result>([&] { return body(server); });
          } else {
            Params& params = *static_cast<Params*>(raw);
            co_return co_await detail::run_body<Result>([&] { return body(server, std::move(params)); });
          }
        }));
  }

  // Routes of a router group registered before the binding existed: each serves its tool when
  // no body is bound by name (the registration's definition is published either way).
  void adopt(const ToolRouter& group);

  const BoundBody* body(std::string_view name) const;
  const ToolRoute* adopted(std::string_view name) const;

 private:
  std::map<std::string, BoundBody, std::less<>> bodies_;
  std::map<std::string, ToolRoute, std::less<>> adopted_;
};

// -32603 "tool `<name>` is not built yet".
RpcError not_built_yet(std::string_view name);

// The table's tools in their twelve groups, merged in group order, every route reaching the body
// bound in `bodies` (or answering that it is not built yet).
ToolRouter registered_tools(const ToolBodies& bodies);

// Every module's bodies bound, then registered_tools().
ToolRouter build_tool_router();

}  // namespace plivor::mcp
