// A plugin's "ui.popup.*" and "audio.*" requests go to the desktop services' bounded queue and
// are answered from there within 8 s; every failure is an error answer -32000 and one
// malformed-input diagnostic.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/malformed_input.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/rpc/rpc_client.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/oneshot.hpp"

namespace plivor::plugins {

inline constexpr auto desktop_request_limit = std::chrono::seconds(8);

using DesktopReply = std::expected<nlohmann::json, std::string>;

struct DesktopServiceRequest {
  std::string plugin_id;
  std::uint64_t generation = 0;
  std::filesystem::path plugin_dir;
  std::filesystem::path data_dir;
  std::vector<std::string> tile_ids;
  RpcClient client;
  CancellationToken stopped;
  std::string method;
  nlohmann::json params;
  runtime::OneShot<DesktopReply>::Sender reply;
};

// The desktop services as a plugin session reaches them. offer() never waits: false when the
// queue is full or closed (the request is dropped then). Any thread may call it.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  virtual bool offer(DesktopServiceRequest request) = 0;
};

struct DesktopForwardContext {
  std::string plugin_id;
  std::filesystem::path plugin_dir;
  std::filesystem::path data_dir;
  std::vector<std::string> tile_ids;
  DesktopServices* desktop = nullptr;
  MalformedInputLog* diagnostics = nullptr;
  runtime::Clock* clock = nullptr;
};

boost::asio::awaitable<void> forward_desktop_request(const DesktopForwardContext& context, const LivePlugin& live,
                                                     const RpcClient& client, nlohmann::json id, std::string method,
                                                     nlohmann::json params);

}  // namespace plivor::plugins
