// The host's side of the JSON-RPC conversation with one plugin run. Copies share the stdin
// queue, the pending table and the id counter; any task may use a copy concurrently.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/queue.hpp"

namespace plivor::plugins {

inline constexpr std::size_t max_in_flight = 32;
inline constexpr std::size_t stdin_queue_capacity = 64;

struct RpcError {
  enum class Kind { remote, timeout, too_many_in_flight, closed };
  explicit RpcError(Kind k, std::string remote = {}) : kind(k), remote_text(std::move(remote)) {}
  Kind kind;
  std::string remote_text;                     // remote
  std::chrono::nanoseconds timeout{};          // timeout
  std::size_t limit = max_in_flight;           // too_many_in_flight
  std::string text() const;
};

// "10s", "1.5s", "250ms": the shortest unit form of a duration.
std::string format_duration(std::chrono::nanoseconds d);

using RpcResult = std::expected<nlohmann::json, RpcError>;

// Request id -> response slot. The mutex is held only for one map operation.
class PendingTable {
 public:
  using Slot = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, RpcResult)>;

  // Admits the id unless `limited` and 32 entries wait already.
  bool insert(std::uint64_t id, std::shared_ptr<Slot> slot, bool limited);
  void remove(std::uint64_t id);
  // Completes and removes the entry; false when there is none.
  bool complete(std::uint64_t id, RpcResult result);
  // Every waiting request fails with `Closed`.
  void close_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<Slot>> entries_;
};

using StdinQueue = BoundedQueue<std::string>;

class RpcClient {
 public:
  RpcClient(StdinQueue::Sender outbox, std::shared_ptr<PendingTable> pending);

  // `ping` and `shutdown` are exempt from the in-flight limit, so a run with 32 requests
  // abandoned by their callers can still be checked and stopped.
  boost::asio::awaitable<RpcResult> request(std::string method, nlohmann::json params,
                                            std::chrono::nanoseconds timeout) const;
  boost::asio::awaitable<bool> notify(std::string method, nlohmann::json params) const;
  // As notify, with the params' keys written in their own order rather than sorted.
  boost::asio::awaitable<bool> notify_in_order(std::string method, nlohmann::ordered_json params) const;
  boost::asio::awaitable<void> respond(nlohmann::json id, nlohmann::json result) const;
  boost::asio::awaitable<void> respond_error(nlohmann::json id, std::int64_t code, std::string message) const;

  const std::shared_ptr<PendingTable>& pending() const { return pending_; }
  // Drops this copy's hold on the stdin queue.
  void release() { outbox_.reset(); }

 private:
  boost::asio::awaitable<bool> send_notification(const std::string& method, std::string line) const;
  StdinQueue::Sender outbox_;
  std::shared_ptr<PendingTable> pending_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_id_;
};

std::string encode_request(std::uint64_t id, std::string_view method, const nlohmann::json& params);
std::string encode_notification(std::string_view method, const nlohmann::json& params);
std::string encode_notification(std::string_view method, const nlohmann::ordered_json& params);
std::string encode_response(const nlohmann::json& id, const nlohmann::json& result);
std::string encode_error_response(const nlohmann::json& id, std::int64_t code, std::string_view message);
std::string parse_rpc_error_object(const nlohmann::json& error);

std::vector<std::string> provider_kind_names();
nlohmann::json strings_to_json_array(const std::vector<std::string>& items);
nlohmann::json str_list_to_json_array(std::initializer_list<std::string_view> items);
inline constexpr std::string_view settings_key() { return "settings"; }

}  // namespace plivor::plugins
