#pragma once
// The theme tools: reading a theme with the theme contract (the full contract, its compact
// overview and paged fragments by JSON Pointer), writing and removing drop-in theme files, the
// theme list, and the font search that themes draw their families from.
//
// Threads: the theme bodies run on the call's task and read or write the theme files there; a
// theme file write takes the theme file lock, theme_remove takes the configuration lock and then
// (inside the deleter) the theme file lock. font_list runs its search on the blocking pool.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/mcp/catalogue/font_types.hpp"
#include "core/mcp/catalogue/params.hpp"
#include "core/mcp/catalogue/router_records.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/rpc_error.hpp"

namespace plivor::mcp {

// The largest compact JSON text of a contract fragment answered whole, and an index page's size.
inline constexpr std::size_t kContractBudgetBytes = 16 * 1024;
inline constexpr std::size_t kContractIndexPage = 100;

// -32602 unless the name is one or more of a-z, 0-9 and '-'.
std::expected<void, RpcError> check_theme_name(std::string_view name);

// The theme contract with the census' component tokens, the theme document schema, the
// configuration schema, the built-in themes and the canonical token names; built per call.
nlohmann::json build_full_contract();
// Eight members of the full contract and `paths`, the pointer of each of its members.
nlohmann::json compact_contract_overview(const nlohmann::json& full);
// The value `pointer` selects when it fits the budget, else a page of its child-path index.
std::expected<nlohmann::json, RpcError> resolve_contract_fragment(const nlohmann::json& full, std::string_view pointer,
                                                                  std::size_t offset);

std::expected<ThemeGetResult, RpcError> theme_get(const McpServer& server, ThemeGetParams params);
std::expected<AckResult, RpcError> theme_write(const McpServer& server, ThemeWriteParams params);
std::expected<ThemeListResult, RpcError> theme_list(const McpServer& server);
std::expected<AckResult, RpcError> theme_remove(const McpServer& server, ThemeRemoveParams params);
boost::asio::awaitable<std::expected<FontListResult, RpcError>> font_list(const McpServer& server, FontListParams params);

class ToolBodies;
// Binds the four theme tools and font_list.
void bind_theme_tools(ToolBodies& bodies);

}  // namespace plivor::mcp
