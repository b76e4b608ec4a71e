/*
 * Gives each test its own data folder, a configuration owner spawned over it, and helpers that
 * call a tool and unwrap the outcome. SetUp starts with a minimal config.json, and a test may call
 * start again to replace both the file and the owner. Every call builds a new server, so what
 * lasts between calls is what the folder and the shared handles hold.
 */
#pragma once
// A real configuration owner over a temporary data folder and a server with every registration,
// for tests that call tools through their routes.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/config/config_store.hpp"
#include "core/files/temp_dir.hpp"
#include "core/mcp/bar_tools/tests/tool_calls.hpp"
#include "core/mcp/registrations.hpp"

namespace plivor::mcp::testing {

// Creates the parent folders first, since opening a stream does not. The temporary stream closes
// at the end of its statement, so the bytes are in the file on return.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ToolServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(R"({"mcp": {"port": 7711}})"); }

  // A new owner over this config.json.
  void start(const std::string& config_text) {
    write_file(data_dir() / "config.json", config_text);
    auto spawned = config::ConfigWatcher::spawn(data_dir());
    // A failed assertion leaves only start, not the test that called it, and config_ then keeps
    // its earlier value.
    ASSERT_TRUE(spawned) << spawned.error().message();
    config_ = *spawned;
  }

  const std::filesystem::path& data_dir() const { return temp_.path(); }

  // Virtual so that a derived fixture can supply another server; call, and through it ok, error
  // and message, will use it.
  virtual McpServer server() {
    return McpServer::create_with_routers(data_dir(), config_, nullptr, nullptr, shortcuts_, capture::make_capture_channel(),
                                          build_tool_router(), PromptRouter{});
  }
  CallOutcome call(const std::string& tool, std::optional<nlohmann::json> arguments) {
    auto s = server();
    return call_tool(s, tool, std::move(arguments));
  }
  nlohmann::json ok(const std::string& tool, std::optional<nlohmann::json> arguments) {
    return structured(call(tool, std::move(arguments)));
  }
  RpcError error(const std::string& tool, std::optional<nlohmann::json> arguments) {
    return failure(call(tool, std::move(arguments)));
  }
  std::string message(const std::string& tool, std::optional<nlohmann::json> arguments) {
    return ok(tool, std::move(arguments)).value("message", "");
  }

  // Declared first and so destroyed last: config_ lets go of its owner before the folder object
  // goes.
  files::TempDir temp_{"plivor-mcp-tools"};
  std::shared_ptr<config::ConfigWatcher> config_;
  shortcuts::ShortcutServiceHandle shortcuts_;
};

}  // namespace plivor::mcp::testing
