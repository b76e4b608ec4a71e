#pragma once
// Calls one tool through its registered route, as the dispatch does, and unpacks the answer.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/mcp/mcp_server.hpp"

namespace plivor::mcp::testing {

inline CallOutcome call_tool(const McpServer& server, const std::string& tool, std::optional<nlohmann::json> arguments) {
  const ToolRegistration* reg = server.tool_router().find(tool);
  EXPECT_NE(reg, nullptr) << tool;
  if (!reg) return std::unexpected(RpcError{});
  boost::asio::io_context ctx;
  auto f = boost::asio::co_spawn(ctx, (*reg->route)(ToolCallContext{server, tool, std::move(arguments), {}}),
                                 boost::asio::use_future);
  ctx.run();
  return f.get();
}

// The structured content of a success, after checking that its one text item holds the same JSON.
inline nlohmann::json structured(const CallOutcome& out) {
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  if (!out) return {};
  EXPECT_EQ(out->at("isError"), false);
  EXPECT_EQ(out->at("content").size(), 1u);
  EXPECT_EQ(out->at("content")[0].at("text").get<std::string>(), plivor::json::to_compact(out->at("structuredContent")));
  return out->at("structuredContent");
}

// The member names of an object, in its (sorted) order.
inline std::vector<std::string> keys_of(const nlohmann::json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, _] : object.items()) keys.push_back(key);
  return keys;
}

// The error of a failure, after checking that it carries no data.
inline RpcError failure(const CallOutcome& out) {
  EXPECT_FALSE(out.has_value()) << (out ? out->dump() : "");
  if (out) return {};
  EXPECT_FALSE(out.error().data.has_value());
  return out.error();
}

}  // namespace plivor::mcp::testing
