#include "core/plugins/rpc/rpc_client.hpp"

#include <charconv>
#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/plugins/rpc/events.hpp"
#include "core/json/writer.hpp"
#include "core/plugins/manifest/strict_json.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
using nlohmann::json;

std::string format_duration(std::chrono::nanoseconds d) {
  const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, d.count()));
  struct Unit {
    std::uint64_t size;
    const char* suffix;
  };
  static constexpr Unit units[] = {{1000000000ull, "s"}, {1000000ull, "ms"}, {1000ull, "\xC2\xB5s"}, {1ull, "ns"}};
  for (const auto& u : units) {
    if (ns >= u.size || u.size == 1) {
      std::string out = std::to_string(ns / u.size);
      std::uint64_t frac = ns % u.size;
      if (frac) {
        std::string digits = std::to_string(frac + u.size).substr(1);  // zero-padded
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
      }
      return out + u.suffix;
    }
  }
  return "0ns";
}

std::string RpcError::text() const {
  switch (kind) {
    case Kind::remote: return "plugin answered with an error: " + remote_text;
    case Kind::timeout:
      return "plugin did not respond within " + format_duration(timeout) +
             "; outcome unknown, query state before retrying";
    case Kind::too_many_in_flight:
      return "plugin already has " + std::to_string(limit) +
             " requests in flight; wait for a response before sending more";
    case Kind::closed: return "plugin connection closed before it responded";
  }
  return remote_text;
}

bool PendingTable::insert(std::uint64_t id, std::shared_ptr<Slot> slot, bool limited) {
  std::lock_guard lock(mutex_);
  if (limited && entries_.size() >= max_in_flight) return false;
  entries_.emplace(id, std::move(slot));
  return true;
}

void PendingTable::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

// Slots are completed outside the lock: completing one may resume its waiter at once, and the
// waiter removes its own entry.
bool PendingTable::complete(std::uint64_t id, RpcResult result) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    slot = std::move(it->second);
    entries_.erase(it);
  }
  // The slot has room for its one result; a caller that gave up simply never reads it.
  slot->try_send(boost::system::error_code{}, std::move(result));
  return true;
}

void PendingTable::close_all() {
  std::unordered_map<std::uint64_t, std::shared_ptr<Slot>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(entries_);
  }
  for (auto& [id, slot] : taken) slot->close();
}

std::size_t PendingTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

RpcClient::RpcClient(StdinQueue::Sender outbox, std::shared_ptr<PendingTable> pending)
    : outbox_(std::move(outbox)),
      pending_(std::move(pending)),
      next_id_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

asio::awaitable<RpcResult> RpcClient::request(std::string method, json params, std::chrono::nanoseconds timeout) const {
  using namespace asio::experimental::awaitable_operators;
  const std::uint64_t id = next_id_->fetch_add(1) + 1;
  auto ex = co_await asio::this_coro::executor;
  auto slot = std::make_shared<PendingTable::Slot>(ex, 1);
  const bool limited = method != "ping" && method != "shutdown";
  if (!pending_->insert(id, slot, limited)) co_return std::unexpected(RpcError{RpcError::Kind::too_many_in_flight});

  // Whatever ends this request (an outcome, or the caller abandoning it), its entry goes, so an
  // abandoned request gives its place back.
  struct Release {
    PendingTable& table;
    std::uint64_t id;
    ~Release() { table.remove(id); }
  } release{*pending_, id};

  std::string line = encode_request(id, method, params);
  auto exchange = [&]() -> asio::awaitable<RpcResult> {
    const bool queued = co_await outbox_.send(std::move(line));
    if (!queued) co_return std::unexpected(RpcError{RpcError::Kind::closed});
    auto [ec, result] = co_await slot->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(RpcError{RpcError::Kind::closed});
    co_return std::move(result);
  };
  asio::steady_timer timer(ex);
  const auto now = asio::steady_timer::clock_type::now();
  const auto room = asio::steady_timer::time_point::max() - now;
  if (timeout < room) {
    timer.expires_at(now + std::chrono::duration_cast<asio::steady_timer::duration>(timeout));
  } else {
    timer.expires_at(asio::steady_timer::time_point::max());  // a deadline past the clock's range is never reached
  }
  auto outcome = co_await (exchange() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  RpcError e{RpcError::Kind::timeout};
  e.timeout = timeout;
  co_return std::unexpected(std::move(e));
}

asio::awaitable<bool> RpcClient::notify(std::string method, json params) const {
  co_return co_await send_notification(method, encode_notification(method, params));
}

asio::awaitable<bool> RpcClient::notify_in_order(std::string method, nlohmann::ordered_json params) const {
  co_return co_await send_notification(method, encode_notification(method, params));
}

asio::awaitable<bool> RpcClient::send_notification(const std::string& method, std::string line) const {
  const bool queued = co_await outbox_.send(std::move(line));
  if (queued) co_return true;
  emit_event(EventLevel::debug, rpc_target, "notification dropped; plugin connection closed", {{"method", method}});
  co_return false;
}

asio::awaitable<void> RpcClient::respond(json id, json result) const {
  std::string line = encode_response(id, result);
  co_await outbox_.send(std::move(line));
}

asio::awaitable<void> RpcClient::respond_error(json id, std::int64_t code, std::string message) const {
  std::string line = encode_error_response(id, code, message);
  co_await outbox_.send(std::move(line));
}

// nlohmann objects are ordered maps, so every object is written with its keys in byte order.
std::string encode_request(std::uint64_t id, std::string_view method, const json& params) {
  return detail::to_compact(json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::string encode_notification(std::string_view method, const json& params) {
  return detail::to_compact(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::string encode_notification(std::string_view method, const nlohmann::ordered_json& params) {
  nlohmann::ordered_json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  return ::plivor::json::to_compact(message);
}

std::string encode_response(const json& id, const json& result) {
  return detail::to_compact(json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}});
}

std::string encode_error_response(const json& id, std::int64_t code, std::string_view message) {
  return detail::to_compact(
      json{{"error", json{{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}});
}

std::string parse_rpc_error_object(const json& error) {
  if (error.is_object()) {
    auto message = error.find("message");
    if (message != error.end() && message->is_string()) {
      auto code = error.find("code");
      std::string text = message->get<std::string>();
      if (code != error.end() && code->is_number_integer() &&
          (!code->is_number_unsigned() ||
           code->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        text += " (code " + std::to_string(code->get<std::int64_t>()) + ")";
      return text;
    }
  }
  return detail::to_compact(error);
}

std::vector<std::string> provider_kind_names() {
  return {"cpu", "memory", "disk", "network", "battery", "media", "audio"};
}

json strings_to_json_array(const std::vector<std::string>& items) {
  json out = json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

json str_list_to_json_array(std::initializer_list<std::string_view> items) {
  json out = json::array();
  for (auto s : items) out.push_back(s);
  return out;
}

}  // namespace plivor::plugins
