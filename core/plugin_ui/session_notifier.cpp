#include "core/plugin_ui/session_notifier.hpp"

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>

#include "core/plugins/rpc/events.hpp"
#include "core/plugins/supervisor/status.hpp"

namespace plivor::plugin_ui {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

PluginCallContext PluginCallContext::of(const plugins::DesktopServiceRequest& request) {
  return {request.plugin_id, request.generation, request.plugin_dir, request.data_dir,
          request.tile_ids,  request.client,     request.stopped};
}

void SessionNotifier::send(const PluginCallContext& context, std::string method, nlohmann::ordered_json params) {
  if (context.stopped.is_cancelled()) {
    plugins::emit_event(plugins::EventLevel::debug, plugins::host_target, "plugin stopped before service event delivery",
                        {{"plugin", context.plugin_id}, {"method", method}});
    return;
  }
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    auto [lane, created] = lanes_.try_emplace(context.session_id, Lane{context, {}});
    start = created;
    if (lane->second.queue.size() >= notification_lane_capacity) {
      plugins::emit_event(plugins::EventLevel::debug, plugins::rpc_target, "notification dropped; plugin connection closed",
                          {{"plugin", context.plugin_id}, {"method", method}});
      return;
    }
    lane->second.queue.push_back({std::move(method), std::move(params)});
  }
  // On a strand of its own: the race inside cancels its losing branch from the winning one, and
  // cancellation slots are not safe across scheduler threads.
  if (start) asio::co_spawn(asio::make_strand(executor_), drain(context.session_id), asio::detached);
}

asio::awaitable<void> SessionNotifier::drain(std::uint64_t session_id) {
  auto self = shared_from_this();
  for (;;) {
    std::optional<Pending> next;
    std::optional<PluginCallContext> context;
    {
      std::lock_guard lock(mutex_);
      auto lane = lanes_.find(session_id);
      if (lane == lanes_.end()) co_return;
      if (lane->second.queue.empty()) {
        lanes_.erase(lane);  // the next send starts a new drain
        co_return;
      }
      next = std::move(lane->second.queue.front());
      lane->second.queue.pop_front();
      context = lane->second.context;
    }
    if (context->stopped.is_cancelled()) {
      plugins::emit_event(plugins::EventLevel::debug, plugins::host_target, "plugin stopped before service event delivery",
                          {{"plugin", context->plugin_id}, {"method", next->method}});
      continue;
    }
    try {
      // A session that ends while its input is full must not hold the lane for ever.
      (void)co_await (context->client.notify_in_order(next->method, std::move(next->params)) || context->stopped.wait());
    } catch (const std::exception&) {
      // The notification is lost with its session; the lane goes on.
    }
  }
}

}  // namespace plivor::plugin_ui
