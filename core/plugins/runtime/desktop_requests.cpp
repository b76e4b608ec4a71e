/*
 * Hands one plugin request to the desktop services and sends the plugin one answer. The request
 * carries a one-shot sender whose receiving end stays here, where the wait for it races the
 * session's end and a time limit. Whatever happens is folded into one outcome, which becomes
 * either the result or an error answer.
 */
#include "core/plugins/runtime/desktop_requests.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace plivor::plugins {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> forward_desktop_request(const DesktopForwardContext& context, const LivePlugin& live,
                                              const RpcClient& client, nlohmann::json id, std::string method,
                                              nlohmann::json params) {
  auto [reply, answer] = runtime::OneShot<DesktopReply>::create();
  DesktopServiceRequest request{context.plugin_id, live.generation, context.plugin_dir, context.data_dir,
                                context.tile_ids,  client,          live.stopped,       std::move(method),
                                std::move(params), std::move(reply)};
  // Taken before the offer, so the limit runs from the moment of queueing rather than from the
  // start of the wait.
  const auto queued_at = context.clock->now();
  DesktopReply outcome;
  if (!context.desktop || !context.desktop->offer(std::move(request))) {
    outcome = std::unexpected(std::string("desktop service queue is full or unavailable; retry later"));
  } else {
    auto ended = [&]() -> asio::awaitable<DesktopReply> {
      co_await live.stopped.wait();
      co_return std::unexpected(std::string("plugin session ended"));
    };
    auto answered = [&]() -> asio::awaitable<DesktopReply> {
      // Empty when the services dropped the sender without answering.
      auto a = co_await answer.recv();
      if (a) co_return std::move(*a);
      co_return std::unexpected(std::string("desktop service stopped"));
    };
    auto timed_out = [&]() -> asio::awaitable<DesktopReply> {
      co_await context.clock->sleep_until(queued_at + desktop_request_limit);
      co_return std::unexpected(std::string("desktop service timed out; query state before retrying"));
    };
    // The first to finish cancels the other two. All three yield a DesktopReply, so the visit
    // below need not ask which one won.
    auto first = co_await (ended() || answered() || timed_out());
    std::visit([&](auto& v) { outcome = std::move(v); }, first);
  }
  if (outcome) {
    co_await client.respond(std::move(id), std::move(*outcome));
  } else {
    if (context.diagnostics) report_malformed_input(*context.diagnostics, context.plugin_id, outcome.error());
    co_await client.respond_error(std::move(id), -32000, outcome.error());
  }
}

}  // namespace plivor::plugins
