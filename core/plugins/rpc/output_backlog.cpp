#include "core/plugins/rpc/output_backlog.hpp"

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace plivor::plugins {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::size_t value_overhead = 16;

std::size_t json_bytes(const json& value) {
  std::size_t n = value_overhead;
  if (value.is_string()) {
    n += value.get_ref<const std::string&>().size();
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) n += key.size() + json_bytes(member);
  } else if (value.is_array()) {
    for (const auto& element : value) n += json_bytes(element);
  }
  return n;
}

// The tile and target of a well-formed ui.render, the only kind a newer one may replace.
std::optional<std::pair<std::string, std::string>> render_key(const PluginOutput& item) {
  const auto* note = std::get_if<output::Notification>(&item);
  if (!note || note->method != "ui.render" || !note->params.is_object()) return std::nullopt;
  auto tile = note->params.find("tileId");
  auto target = note->params.find("target");
  if (tile == note->params.end() || target == note->params.end() || !tile->is_string() || !target->is_string())
    return std::nullopt;
  return std::pair{tile->get<std::string>(), target->get<std::string>()};
}

}  // namespace

std::size_t approximate_bytes(const PluginOutput& item) {
  struct Visitor {
    std::size_t operator()(const output::Request& r) const {
      return r.method.size() + json_bytes(r.params) + json_bytes(r.id);
    }
    std::size_t operator()(const output::Notification& n) const { return n.method.size() + json_bytes(n.params); }
    std::size_t operator()(const output::StdoutLine& l) const { return value_overhead + l.line.size(); }
    std::size_t operator()(const output::StderrLine& l) const { return value_overhead + l.line.size(); }
    std::size_t operator()(const output::Oversized& o) const { return value_overhead + o.stream.size(); }
    std::size_t operator()(const output::StdoutClosed&) const { return value_overhead; }
  };
  return std::visit(Visitor{}, item);
}

void OutputBacklog::push(PluginOutput item) {
  const std::size_t size = approximate_bytes(item);
  auto key = render_key(item);
  const bool within = items_.size() < backlog_max_items && bytes_ + size <= backlog_max_bytes;
  if (!within && key) {
    if (auto kept = renders_.find(*key); kept != renders_.end()) {
      // The newest render of a tile and target is all that counts; it takes the older one's place.
      Kept& old = items_[static_cast<std::size_t>(kept->second - items_.front().seq)];
      ++dropped_;
      if (bytes_ - old.bytes + size > backlog_max_bytes) return;  // a larger one must not grow the backlog
      bytes_ = bytes_ - old.bytes + size;
      old.item = std::move(item);
      old.bytes = size;
      return;
    }
  }
  // The end of stdout is never dropped: the session must see it.
  if (!within && !std::holds_alternative<output::StdoutClosed>(item)) {
    ++dropped_;
    return;
  }
  const std::uint64_t seq = next_seq_++;
  if (key) renders_[*key] = seq;
  bytes_ += size;
  items_.push_back(Kept{std::move(item), size, seq});
}

PluginOutput OutputBacklog::pop_front() {
  Kept front = std::move(items_.front());
  items_.pop_front();
  bytes_ -= front.bytes;
  if (auto key = render_key(front.item)) {
    auto kept = renders_.find(*key);
    if (kept != renders_.end() && kept->second == front.seq) renders_.erase(kept);
  }
  return std::move(front.item);
}

asio::awaitable<void> keep_output(OutputChannel::Receiver& output, OutputBacklog& kept) {
  // Raced against a request, this loses on every answer. A co_await begun once the cancellation
  // came would end in an exception, and the first one of a run faults in a good part of the
  // program's unwinding tables: the cancellation ends it here instead.
  const auto cancelled = [](const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
  };
  for (;;) {
    if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
    auto item = co_await output.receive();
    if (!item) break;
    kept.push(std::move(*item));
  }
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
  // The output ended: only the other operation decides from here.
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<RpcResult> request_draining_output(const RpcClient& client, OutputChannel::Receiver& output,
                                                   OutputBacklog& kept, std::string method,
                                                   json params, std::chrono::nanoseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (client.request(std::move(method), std::move(params), timeout) || keep_output(output, kept));
  co_return std::get<0>(std::move(result));
}

}  // namespace plivor::plugins
