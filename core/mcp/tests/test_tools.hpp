/*
 * Supplies an in-memory server and a way to send it one request, with no transport involved. The
 * two record specializations describe the parameter and result structs, and the tool router takes
 * both its published schemas and its decoding from them. The server joins that router with the
 * prompt router, and the request helper runs the dispatch coroutine to its end on an event loop of
 * its own, so a test gets a plain value or error back.
 */
#pragma once
// A small tool set for the server's tests: `echo_read` takes `EchoParams` (one required `id`)
// and answers `EchoResult`; `fail_tool` answers a body error; `hello` is a prompt.

#include "core/json/record.hpp"
#include "core/mcp/dispatch.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/route.hpp"
#include "core/mcp/tool_schema.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace plivor::mcp::testing {

struct EchoParams {
  std::string id;
};
struct EchoResult {
  // zeta stands before alpha here and in the record, so output in declared order can be told apart
  // from output sorted by key.
  std::string zeta;
  std::string alpha;
  std::int64_t count = 0;
};

}  // namespace plivor::mcp::testing

// The specialization has to be declared before anything instantiates the record of EchoParams,
// which is why the namespace is closed above and reopened below for the routers.
template <>
struct plivor::json::RecordOf<plivor::mcp::testing::EchoParams> {
  static const Record<plivor::mcp::testing::EchoParams>& record() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const Record<plivor::mcp::testing::EchoParams> r =
        Record<plivor::mcp::testing::EchoParams>("EchoParams")
            .required("id", &plivor::mcp::testing::EchoParams::id, {.description = "Plugin id."})
            .describe("Parameters of echo_read.")
            .ignore_unknown();
    return r;
  }
};
template <>
struct plivor::json::RecordOf<plivor::mcp::testing::EchoResult> {
  static const Record<plivor::mcp::testing::EchoResult>& record() {
    using R = plivor::mcp::testing::EchoResult;
    static const Record<R> r =
        Record<R>("EchoResult")
            .required("zeta", &R::zeta)
            .required("alpha", &R::alpha)
            .required("count", &R::count)
            .describe("Result of echo_read.");
    return r;
  }
};

namespace plivor::mcp::testing {

inline ToolRouter test_tool_router() {
  ToolRouter router;
  router.add(tool_definition("echo_read", "Echoes the id.",
                             input_schema_of<EchoParams>(), output_schema_of<EchoResult>()),
             make_route<EchoParams>([](const McpServer&, EchoParams p) -> boost::asio::awaitable<std::expected<EchoResult, RpcError>> {
               // For id "ab" this gives zeta "ab!" and count 2, a length in bytes. The quotes in
               // alpha force the JSON writer to escape.
               co_return EchoResult{p.id + "!", "a \"quoted\" text", static_cast<std::int64_t>(p.id.size())};
             }));
  router.add(tool_definition("fail_tool", "Always fails.", empty_object_schema(), nullptr),
             make_route_without_params([](const McpServer&) -> boost::asio::awaitable<std::expected<EchoResult, RpcError>> {
               // The error carries a data member, so a test can see whether data survives the way
               // out.
               co_return std::unexpected(RpcError{kInternalError, "cannot persist config: disk full", nlohmann::json{{"k", 1}}});
             }));
  return router;
}

inline PromptRouter test_prompt_router() {
  PromptRouter router;
  router.add({{"name", "hello"}, {"description", "Says hello."}},
             [](PromptContext) -> boost::asio::awaitable<std::expected<nlohmann::json, RpcError>> {
               co_return nlohmann::json{{"messages", nlohmann::json::array()}, {"resultType", "complete"}};
             });
  return router;
}

// One request through the dispatch, on a session that `initialize` answered with `version`.
inline std::expected<nlohmann::ordered_json, RpcError> request(const McpServer& server, std::string_view method,
                                                              nlohmann::json params, const char* version = "2025-11-25") {
  SessionProtocol session;
  session.version = version;
  boost::asio::io_context ctx;
  // Only queues the coroutine; it starts inside run(). The session and the server outlive it
  // because run() returns before they go out of scope.
  auto f = boost::asio::co_spawn(ctx, handle_request(server, std::string(method), std::move(params), nlohmann::json(1), session),
                                 boost::asio::use_future);
  // Must come before get(): this thread is the one that drives the loop, so waiting on the future
  // first would block forever.
  ctx.run();
  return f.get();
}

inline McpServer test_server() {
  // Null handles are enough here, since both test tools ignore the server they are passed.
  return McpServer::create_with_routers("/nonexistent", nullptr, nullptr, {}, nullptr, capture::make_capture_channel(),
                                        test_tool_router(), test_prompt_router());
}

}  // namespace plivor::mcp::testing
