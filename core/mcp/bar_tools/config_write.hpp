#pragma once
// The configuration tools' one way to change the configuration: a change applied to a copy
// under the configuration lock and completed by the owner's write path, with the tools' texts
// for a missing owner and a failed save.

#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "core/config/config_store.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/rpc_error.hpp"

namespace plivor::mcp {

// -32603 when the server was built without a configuration owner.
std::expected<config::ConfigWatcher*, RpcError> config_owner(const McpServer& server);
// -32603 "cannot persist config: " and the configuration error's text.
RpcError persist_error(const config::ConfigError& error);

// `change(current)` returns std::expected<std::pair<PlivorConfig, Outcome>, RpcError>; its error
// comes back unchanged. A copy equal to the current configuration is neither written nor sent.
template <class Change>
auto write_config(const McpServer& server, Change&& change) {
  using Result = std::invoke_result_t<Change&, const config::PlivorConfig&>;
  using Outcome = typename Result::value_type::second_type;
  using Out = std::expected<Outcome, RpcError>;
  auto owner = config_owner(server);
  if (!owner) return Out(std::unexpect, std::move(owner.error()));
  auto written = (*owner)->update(std::forward<Change>(change));
  if (written) return Out(std::move(*written));
  if (auto* own = std::get_if<0>(&written.error())) return Out(std::unexpect, std::move(*own));
  return Out(std::unexpect, persist_error(std::get<1>(written.error())));
}

}  // namespace plivor::mcp
