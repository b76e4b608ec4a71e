#include "core/providers/forwarding.hpp"

#include "core/json/writer.hpp"

namespace plivor::providers {

nlohmann::ordered_json provider_data_params(ProviderEvent event) {
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  params["data"] = std::move(event.data);
  params["kind"] = provider_kind_name(event.kind);
  params["tsMs"] = event.ts_ms;
  return params;
}

std::string provider_data_line(const ProviderEvent& event) {
  std::string out = R"({"jsonrpc":"2.0","method":"provider.data","params":{"data":)";
  out += json::to_compact(event.data);
  out += R"(,"kind":)";
  json::append_escaped(out, provider_kind_name(event.kind));
  out += R"(,"tsMs":)";
  out += std::to_string(event.ts_ms);
  out += "}}";
  return out;
}

boost::asio::awaitable<void> forward_provider_events(ProviderSubscription subscription, plugins::RpcClient client) {
  while (auto event = co_await subscription.next()) {
    // A queue with room takes the line at once, without the waiting path's frames.
    std::string line = event->notification;
    if (client.offer_line(line)) continue;
    // Waits while the plugin's queue is full; false once its connection is closed.
    if (!co_await client.notify_line("provider.data", std::move(line))) break;
  }
}

}  // namespace plivor::providers
