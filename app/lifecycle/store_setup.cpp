/*
 * Opens the store client from the endpoint, the key and the services the setup has already
 * started. The steps run from URL to key to HTTP client to store client, and the first failure is
 * returned as text, leaving the caller to stop the supervisor.
 */
#include "app/lifecycle/store_setup.hpp"

#include "app/store_http/store_http_client.hpp"
#include "plivor/version.hpp"

namespace plivor::app::lifecycle {

std::expected<store::StoreClientHandle, std::string> open_store_step(runtime::Runtime& runtime, StoreStepInputs inputs) {
  auto endpoint = text::parse_url(inputs.endpoint.url);
  if (!endpoint) return std::unexpected("PLIVOR_STORE_ENDPOINT is not a URL: " + endpoint.error());
  auto key = store::decode_store_key(inputs.public_key);
  if (!key) return std::unexpected(key.error().message());
  // Reads the host before the endpoint is moved into the client's options below; a URL without one
  // passes an empty string.
  auto http = store_http::StoreHttpClient::create(runtime, endpoint->host.value_or(std::string()), inputs.seam);
  if (!http) return std::unexpected(http.error().text());
  auto client = store::open_store_client(std::move(inputs.data_dir), std::move(inputs.config), std::move(inputs.supervisor),
                                         std::move(inputs.plugin_tasks), std::move(*http),
                                         {.endpoint = std::move(*endpoint),
                                          .app_version = std::string(plivor::version_text),
                                          .public_key = *key,
                                          .builtin_plugins = std::move(inputs.builtin_plugins)});
  if (!client) return std::unexpected("cannot start the Community Store client: " + client.error().text());
  (*client)->blocking = &runtime;
  // The client now holds the runtime's address, so the runtime must outlive it.
  return std::move(*client);
}

}  // namespace plivor::app::lifecycle
