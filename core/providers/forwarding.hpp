// One forwarding task per accepted provider.subscribe: delivers the subscription's events to
// the plugin as provider.data {"data", "kind", "tsMs"} until the plugin's connection closes or
// the task is aborted; its end releases the subscription.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/rpc/rpc_client.hpp"
#include "core/providers/hub.hpp"

namespace plivor::providers {

// The params of provider.data, keys in this order and the payload as it is.
nlohmann::ordered_json provider_data_params(ProviderEvent event);
// The whole provider.data notification line of `event`, the bytes the RPC client writes for
// provider_data_params, built without copying the payload.
std::string provider_data_line(const ProviderEvent& event);

boost::asio::awaitable<void> forward_provider_events(ProviderSubscription subscription, plugins::RpcClient client);

}  // namespace plivor::providers
