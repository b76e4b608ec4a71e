#include "core/mcp/plugin_log_tools.hpp"

#include <algorithm>
#include <utility>

#include "core/json/record.hpp"
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/logging/query.hpp"
#include "core/mcp/plugin_log_reader.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/mcp/route.hpp"
#include "core/text/quote.hpp"

namespace plivor::mcp {

std::expected<std::optional<std::uint64_t>, json::Error> json_param_to_u64(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  auto count = json::from_value<std::uint64_t>(value);
  if (!count) return std::unexpected(std::move(count.error()));
  return *count;
}

namespace {

RpcError decode_error(const json::Error& error, const nlohmann::json& arguments) {
  return RpcError{kInvalidParams, decode_failure_text(error, arguments), {}};
}

std::expected<logging::LogQueryResult, RpcError> query_core(const McpServer& server, const logging::LogQuery& query) {
  auto lines = logging::query_log_lines(server.data_dir(), query);
  if (!lines) return std::unexpected(RpcError{kInternalError, "cannot query core logs: " + lines.error().message(), {}});
  return std::move(*lines);
}

}  // namespace

std::expected<PluginLogsResult, RpcError> plugin_logs(const McpServer& server, const PluginLogsParams& params) {
  // The level is checked before the id, so a call wrong in both learns about the level.
  std::optional<logging::LogLevel> level;
  if (params.level) {
    level = parse_log_level(*params.level);
    if (!level) {
      return std::unexpected(RpcError{
          kInvalidParams, "unknown level " + text::quote_escaped(*params.level) + "; valid levels: trace, debug, info, warn, error", {}});
    }
  }
  const std::size_t limit = std::min(params.limit.value_or(kDefaultLogLimit), kLogPageMax);
  logging::LogQuery query{.limit = limit, .contains = params.contains, .plugin = std::nullopt, .min_level = level};
  PluginLogsResult out;
  if (params.id) {
    if (auto valid = validate_plugin_id(*params.id); !valid) return std::unexpected(valid.error());
    // An id that names no plugin would read as a plugin with an empty log.
    if (auto installed = installed_plugin_folder(server, *params.id); !installed) {
      return std::unexpected(std::move(installed.error()));
    }
    std::optional<std::string_view> contains;
    if (params.contains) contains = *params.contains;
    auto plugin = read_plugin_log_entries(server.data_dir(), *params.id, level, contains, limit);
    if (!plugin) return std::unexpected(std::move(plugin.error()));
    query.plugin = *params.id;
    auto core = query_core(server, query);
    if (!core) return std::unexpected(std::move(core.error()));
    out.plugin_entries = std::move(plugin->entries);
    out.core_entries = std::move(core->entries);
    out.skipped_lines = plugin->skipped + core->skipped;
    return out;
  }
  auto core = query_core(server, query);
  if (!core) return std::unexpected(std::move(core.error()));
  out.core_entries = std::move(core->entries);
  out.skipped_lines = core->skipped;
  return out;
}

boost::asio::awaitable<CallOutcome> plugin_logs_route(ToolCallContext context) {
  nlohmann::json arguments = context.arguments.value_or(nlohmann::json::object());
  std::optional<std::uint64_t> limit;
  if (arguments.is_object()) {
    if (auto it = arguments.find("limit"); it != arguments.end()) {
      auto count = json_param_to_u64(*it);
      if (!count) co_return std::unexpected(decode_error(count.error(), nlohmann::json{{"limit", *it}}));
      limit = *count;
      arguments.erase(it);
    }
  }
  auto params = json::from_value<PluginLogsParams>(arguments);
  if (!params) co_return std::unexpected(decode_error(params.error(), arguments));
  params->limit = limit;
  auto result = plugin_logs(context.server, *params);
  if (!result) co_return std::unexpected(std::move(result.error()));
  co_return detail::shape_result(*result);
}

ToolRouter plugin_log_tool_router() {
  ToolRouter router;
  router.add(definition_of(tool_row<"plugin_logs">()), plugin_logs_route);
  return router;
}

}  // namespace plivor::mcp
