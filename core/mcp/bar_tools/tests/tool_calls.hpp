#pragma once
// Calls one tool through its registered route, as the dispatch does, and unpacks the answer; or
// through the dispatch itself, for the answer's text as the endpoint sends it.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/mcp/dispatch.hpp"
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
// The `result` of a tools/call request as the endpoint writes it; empty on an error answer.
inline std::string answer_text_of(const McpServer& server, const std::string& tool, nlohmann::json arguments) {
  boost::asio::io_context ctx;
  SessionProtocol session;
  auto f = boost::asio::co_spawn(
      ctx, answer_text(server, "tools/call", nlohmann::json{{"name", tool}, {"arguments", std::move(arguments)}}, 1, session),
      boost::asio::use_future);
  ctx.run();
  auto text = f.get();
  EXPECT_TRUE(text) << tool << ": " << (text ? "" : text.error().message);
  return text ? **text : std::string();
}

// The member names of an object in the order they were written.
inline std::vector<std::string> keys_in_order(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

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
