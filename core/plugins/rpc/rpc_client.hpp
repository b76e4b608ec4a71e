// The host's side of the JSON-RPC conversation with one plugin run. Copies share the stdin
// queue, the pending table (whose clock times the requests out) and the id counter; any task
// may use a copy concurrently.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/rpc/pending_table.hpp"
#include "core/plugins/rpc/queue.hpp"
#include "core/plugins/rpc/rpc_error.hpp"

namespace plivor::plugins {

inline constexpr std::size_t stdin_queue_capacity = 64;
// How long an answer to a plugin's request waits for room in a full stdin queue before it is
// dropped: a plugin that reads nothing for so long must not hold its session (its next ping
// then fails and the run ends).
inline constexpr auto stdin_wait_limit = std::chrono::seconds(10);

using StdinQueue = BoundedQueue<std::string>;

// What the stdin writer has handed to the plugin's pipe, whole lines counted; shared by the
// writer and every copy of the run's client.
struct StdinProgress {
  std::atomic<std::uint64_t> lines_written{0};
};

class RpcClient {
 public:
  RpcClient(StdinQueue::Sender outbox, std::shared_ptr<PendingTable> pending,
            std::shared_ptr<const StdinProgress> progress = nullptr);

  // `ping` and `shutdown` are exempt from the in-flight limit, so a run with 32 requests
  // abandoned by their callers can still be checked and stopped.
  boost::asio::awaitable<RpcResult> request(std::string method, nlohmann::json params,
                                            std::chrono::nanoseconds timeout) const;
  boost::asio::awaitable<bool> notify(std::string method, nlohmann::json params) const;
  // As notify, with the params' keys written in their own order rather than sorted.
  boost::asio::awaitable<bool> notify_in_order(std::string method, nlohmann::ordered_json params) const;
  // As notify, with the whole line already encoded (one line shared by many plugins).
  boost::asio::awaitable<bool> notify_line(std::string method, std::string line) const;
  // Queues an encoded line without waiting, moving from it, when the queue has room; false
  // leaves it with the caller (a full or closed queue), who then goes through notify_line.
  bool offer_line(std::string& line) const;
  boost::asio::awaitable<void> respond(nlohmann::json id, nlohmann::json result) const;
  boost::asio::awaitable<void> respond_error(nlohmann::json id, std::int64_t code, std::string message) const;

  const std::shared_ptr<PendingTable>& pending() const { return pending_; }
  // The lines the writer has written so far, when the client was given its progress.
  std::optional<std::uint64_t> lines_written() const;
  // Drops this copy's hold on the stdin queue.
  void release() { outbox_.reset(); }

 private:
  boost::asio::awaitable<bool> send_notification(const std::string& method, std::string line) const;
  StdinQueue::Sender outbox_;
  std::shared_ptr<PendingTable> pending_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_id_;
  std::shared_ptr<const StdinProgress> progress_;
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
