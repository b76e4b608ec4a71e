/*
 * Encodes JSON-RPC 2.0 messages as lines, queues them for the plugin's input and matches requests
 * with their outcomes through the pending table. A request enters its id in the table, then queues
 * its line, then waits on the table, with one deadline over all of it. Notifications wait for room
 * in the queue without a bound, while responses give up after a fixed limit. The awaitables use
 * the client's members while suspended, so the client must outlive them.
 */
#include "core/plugins/rpc/rpc_client.hpp"

#include <charconv>
#include <limits>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/plugins/rpc/events.hpp"
#include "core/json/writer.hpp"
#include "core/plugins/manifest/strict_json.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
using nlohmann::json;
using namespace asio::experimental::awaitable_operators;

// The counter sits behind a shared pointer so that copies of a client draw from one id sequence
// for the table they share. A second client constructed on the same table would start at 1 again
// and its ids would collide.
RpcClient::RpcClient(StdinQueue::Sender outbox, std::shared_ptr<PendingTable> pending,
                     std::shared_ptr<const StdinProgress> progress)
    : outbox_(std::move(outbox)),
      pending_(std::move(pending)),
      next_id_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      progress_(std::move(progress)) {}

std::optional<std::uint64_t> RpcClient::lines_written() const {
  // No progress object means the count is unknown, which callers can tell from a count of 0.
  if (!progress_) return std::nullopt;
  return progress_->lines_written.load();
}

namespace {

enum class Queued { yes, closed, timed_out };

// Queues a line, waiting while the queue is full: without a bound, or at most stdin_wait_limit
// when a clock is given.
asio::awaitable<Queued> queue_line(const StdinQueue::Sender& outbox, runtime::Clock* clock, std::string line) {
  // When the queue is full, offer() leaves the text in `line`, so the sends below still have it to
  // move from.
  const auto offered = outbox.offer(line);
  if (offered == StdinQueue::Sender::Offer::queued) co_return Queued::yes;
  if (offered == StdinQueue::Sender::Offer::closed) co_return Queued::closed;
  if (!clock) {
    const bool sent = co_await outbox.send(std::move(line));
    co_return sent ? Queued::yes : Queued::closed;
  }
  auto sent = co_await runtime::with_timeout(*clock, stdin_wait_limit, outbox.send(std::move(line)));
  // Two layers: an empty result means the time ran out, while a contained false means the queue
  // was closed.
  if (!sent) co_return Queued::timed_out;
  co_return *sent ? Queued::yes : Queued::closed;
}

void report_unread() {
  emit_event(EventLevel::debug, rpc_target, "plugin does not read its input; answer dropped");
}

// Compares against the room left instead of adding first, which could overflow. With a range
// ending at 100 and now at 90, a timeout of 9 gives 99 and one of 10 gives the maximum. The
// pending table never arms its sweeper for that maximum.
runtime::Clock::time_point deadline_after(runtime::Clock& clock, std::chrono::nanoseconds timeout) {
  const auto now = clock.now();
  // A deadline past the clock's range is never reached.
  if (timeout >= runtime::Clock::time_point::max() - now) return runtime::Clock::time_point::max();
  return now + std::chrono::duration_cast<runtime::Clock::duration>(timeout);
}

}  // namespace

// The id is inserted before the line is queued, because the answer may arrive before wait() runs.
// The table then keeps the outcome in the entry until wait() collects it.
asio::awaitable<RpcResult> RpcClient::request(std::string method, json params, std::chrono::nanoseconds timeout) const {
  const std::uint64_t id = next_id_->fetch_add(1) + 1;
  // These two skip the in-flight limit, so they are admitted even when ordinary requests fill the
  // table.
  const bool limited = method != "ping" && method != "shutdown";
  if (!pending_->insert(id, deadline_after(pending_->clock(), timeout), limited))
    co_return std::unexpected(RpcError{RpcError::Kind::too_many_in_flight});

  // Whatever ends this request (an outcome, or the caller abandoning it), its entry goes, so an
  // abandoned request gives its place back.
  struct Release {
    PendingTable& table;
    std::uint64_t id;
    // Does nothing when wait() or the table already took the entry out. It matters when the line
    // was never queued, or when cancellation unwinds this coroutine and leaves the entry behind.
    ~Release() { table.remove(id); }
  } release{*pending_, id};

  std::string line = encode_request(id, method, params);
  // Stands as the result when the queue is closed, whether offer() says so or a waiting send
  // returns false.
  RpcResult outcome = std::unexpected(RpcError{RpcError::Kind::closed});
  const auto offered = outbox_.offer(line);
  if (offered == StdinQueue::Sender::Offer::queued) {
    outcome = co_await pending_->wait(id);
  } else if (offered == StdinQueue::Sender::Offer::full) {
    // The deadline also covers the wait for room in the queue.
    auto first = co_await (outbox_.send(std::move(line)) || pending_->wait(id));
    // Index 1 means the entry ended, by deadline or by close_all, while the line still waited for
    // room. If the send won with true, the cancelled wait left the entry in place, so a second
    // wait on the same id gets the outcome.
    if (first.index() == 1) outcome = std::get<1>(std::move(first));
    else if (std::get<0>(first)) outcome = co_await pending_->wait(id);
  }
  // The table reports a timeout without its length, so it is filled in here for the error text.
  if (!outcome && outcome.error().kind == RpcError::Kind::timeout) outcome.error().timeout = timeout;
  co_return outcome;
}

asio::awaitable<bool> RpcClient::notify(std::string method, json params) const {
  co_return co_await send_notification(method, encode_notification(method, params));
}

// Differs from notify in that the members of `params` keep the order the caller gave them.
asio::awaitable<bool> RpcClient::notify_in_order(std::string method, nlohmann::ordered_json params) const {
  co_return co_await send_notification(method, encode_notification(method, params));
}

// False covers both a full and a closed queue; when it was full the caller still has the text in
// `line`.
bool RpcClient::offer_line(std::string& line) const { return outbox_.offer(line) == StdinQueue::Sender::Offer::queued; }

// The line is already encoded; `method` serves only the log entry written if it is dropped.
asio::awaitable<bool> RpcClient::notify_line(std::string method, std::string line) const {
  co_return co_await send_notification(method, std::move(line));
}

asio::awaitable<bool> RpcClient::send_notification(const std::string& method, std::string line) const {
  // Notifications wait as long as it takes: a provider's forwarding ends at the first one that
  // was not queued, and the session races its own against a Stop.
  const Queued queued = co_await queue_line(outbox_, nullptr, std::move(line));
  // Without a clock queue_line cannot time out, so anything but yes means the queue was closed.
  if (queued == Queued::yes) co_return true;
  emit_event(EventLevel::debug, rpc_target, "notification dropped; plugin connection closed", {{"method", method}});
  co_return false;
}

// The bounded wait keeps a plugin that sends requests but does not read its input from holding
// this task forever. A closed queue drops the answer silently, and a timeout is only logged.
asio::awaitable<void> RpcClient::respond(json id, json result) const {
  const Queued queued = co_await queue_line(outbox_, &pending_->clock(), encode_response(id, result));
  if (queued == Queued::timed_out) report_unread();
}

asio::awaitable<void> RpcClient::respond_error(json id, std::int64_t code, std::string message) const {
  const Queued queued = co_await queue_line(outbox_, &pending_->clock(), encode_error_response(id, code, message));
  if (queued == Queued::timed_out) report_unread();
}

// Envelopes are written member by member in byte order of their keys, as every object the host
// writes; the values go through the compact writer, whose objects are sorted maps.
std::string encode_request(std::uint64_t id, std::string_view method, const json& params) {
  // Id 7 with method `ping` and empty params gives
  // {"id":7,"jsonrpc":"2.0","method":"ping","params":{}}.
  std::string out = "{\"id\":";
  out += std::to_string(id);
  out += ",\"jsonrpc\":\"2.0\",\"method\":";
  // Goes through the JSON writer so that quotes and control characters in the name are escaped.
  out += detail::to_compact(json(method));
  out += ",\"params\":";
  out += detail::to_compact(params);
  out += '}';
  return out;
}

// Has no `id` member, which is what makes it a notification that gets no response.
std::string encode_notification(std::string_view method, const json& params) {
  std::string out = "{\"jsonrpc\":\"2.0\",\"method\":";
  out += detail::to_compact(json(method));
  out += ",\"params\":";
  out += detail::to_compact(params);
  out += '}';
  return out;
}

std::string encode_notification(std::string_view method, const nlohmann::ordered_json& params) {
  // Insertion order is kept here, so the envelope keys are listed in byte order by hand.
  nlohmann::ordered_json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  return ::plivor::json::to_compact(message);
}

std::string encode_response(const json& id, const json& result) {
  std::string out = "{\"id\":";
  // The id is written back as the JSON value it came as, so a string id stays a string.
  out += detail::to_compact(id);
  out += ",\"jsonrpc\":\"2.0\",\"result\":";
  out += detail::to_compact(result);
  out += '}';
  return out;
}

std::string encode_error_response(const json& id, std::int64_t code, std::string_view message) {
  return detail::to_compact(
      json{{"error", json{{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}});
}

// Code -32601 with message `no such method` becomes `no such method (code -32601)`. Without a
// string message, the whole value is returned as compact JSON.
std::string parse_rpc_error_object(const json& error) {
  if (error.is_object()) {
    auto message = error.find("message");
    if (message != error.end() && message->is_string()) {
      auto code = error.find("code");
      std::string text = message->get<std::string>();
      // An unsigned code above the signed 64-bit maximum would change value in the conversion, so
      // it is left out, as is a code that is not an integer.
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
  // Starting from an explicit array makes an empty list come out as [] and not null.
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
