// Plugin output that arrived while the host waited for its own answer (`initialize`, `ping`,
// `shutdown`), kept in order for the session to handle afterwards. It holds at most 1,024 items
// or 8 MiB: past that, `log` notifications and lines that are no JSON-RPC message are dropped,
// a `ui.render` replaces the kept one of its tile and target, and anything else is dropped too,
// except the end of stdout. The number dropped is reported once after the wait.
//
// Threads: one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/rpc/rpc_client.hpp"
#include "core/plugins/rpc/transport.hpp"

namespace plivor::plugins {

inline constexpr std::size_t backlog_max_items = 1024;
inline constexpr std::size_t backlog_max_bytes = 8 * 1024 * 1024;

class OutputBacklog {
 public:
  void push(PluginOutput item);
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  std::size_t bytes() const { return bytes_; }
  PluginOutput pop_front();
  // The items dropped since the last call.
  std::size_t take_dropped() { return std::exchange(dropped_, 0); }

 private:
  struct Kept {
    PluginOutput item;
    std::size_t bytes;
    std::uint64_t seq;
  };
  using RenderKey = std::pair<std::string, std::string>;  // tile id, target

  std::deque<Kept> items_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
  std::uint64_t next_seq_ = 0;
  std::map<RenderKey, std::uint64_t> renders_;  // the kept ui.render of each tile and target
};

// Reads the run's output into `kept` until the awaiting operation is cancelled (also after the
// output ended): raced against a wait of the session's own, so the plugin is never blocked on
// a full output channel meanwhile.
boost::asio::awaitable<void> keep_output(OutputChannel::Receiver& output, OutputBacklog& kept);

// Sends a request the caller itself waits for while the run's output keeps being read, so a
// chatty plugin never blocks its own answer; what arrives meanwhile goes into `kept`.
boost::asio::awaitable<RpcResult> request_draining_output(const RpcClient& client, OutputChannel::Receiver& output,
                                                          OutputBacklog& kept, std::string method,
                                                          nlohmann::json params, std::chrono::nanoseconds timeout);

// What one output item costs to keep, roughly: its texts and one word per JSON value.
std::size_t approximate_bytes(const PluginOutput& item);

}  // namespace plivor::plugins
