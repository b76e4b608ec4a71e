#include "core/providers/forwarding.hpp"

namespace plivor::providers {

nlohmann::ordered_json provider_data_params(ProviderEvent event) {
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  params["data"] = std::move(event.data);
  params["kind"] = provider_kind_name(event.kind);
  params["tsMs"] = event.ts_ms;
  return params;
}

boost::asio::awaitable<void> forward_provider_events(ProviderSubscription subscription, plugins::RpcClient client) {
  while (auto event = co_await subscription.next()) {
    // Waits while the plugin's queue is full; false once its connection is closed.
    if (!co_await client.notify_in_order("provider.data", provider_data_params(std::move(*event)))) break;
  }
}

}  // namespace plivor::providers
