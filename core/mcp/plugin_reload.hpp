#pragma once
// The reload wait and its report: after a start or restart was asked for, wait for the plugin's
// settled status and its tiles, condense this start's log into warnings, and say in one line
// what the plugin does now; for a clean start, list the screenshots still to take.
//
// Threads: the wait runs on the call's task; its sleeps are on the supervisor's clock, so tests
// drive them with a manual clock. The report functions are pure.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/mcp/mcp_server.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/plugins/supervisor/plugin_actions.hpp"
#include "core/plugins/supervisor/status.hpp"

namespace plivor::mcp {

inline constexpr auto kReloadStatusWait = std::chrono::seconds(5);
inline constexpr auto kReloadTileWait = std::chrono::seconds(2);
inline constexpr auto kReloadTilePoll = std::chrono::milliseconds(50);
inline constexpr auto kReloadTileSettle = std::chrono::milliseconds(300);

// The plugin runtime's own test for the last line of an exception report.
bool split_error_prefix(std::string_view line);

// What one start is watched through, opened before the start is asked for: the status waiter
// and a second subscription that sees the tiles this start renders.
struct ReloadWatch {
  plugins::StatusWaiter waiter;
  plugins::PluginEventReceiver renders;
  std::uint64_t start_ms = 0;
  std::set<std::string> rendered;

  // The tile ids whose tile surface was published since the watch opened, sorted by bytes.
  std::vector<std::string> rendered_tiles(std::string_view plugin_id);
};
ReloadWatch open_reload_watch(const plugins::PluginSupervisor& supervisor, std::string plugin_id);

// A restart whose watch opens between the old instance's end and the new start, so the old
// one's last failure never stands for this start's outcome. The supervisor owns the restart: a
// caller that goes away drops only the wait. `watch` is empty when the restart was refused.
struct WatchedRestart {
  std::expected<void, plugins::PluginActionError> restarted;
  std::optional<ReloadWatch> watch;
};
boost::asio::awaitable<WatchedRestart> restart_with_watch(std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                                          std::string plugin_id);

// Shell and core warnings of this start (once each), then the last stderr exception line;
// `count` before the cut to 10 texts of at most 300 characters.
ReloadWarnings condense_reload_warnings(const std::vector<PluginLogEntry>& entries);

std::optional<nlohmann::json> build_design_review(std::string_view plugin_id,
                                                  const std::vector<plugins::PluginTileDef>& tiles,
                                                  const ReloadWarnings& warnings,
                                                  const std::vector<std::string>& rendered);

std::string reload_status_line(std::string_view plugin_id, const ReloadOutcomeOut& outcome);

// Never fails: every problem met becomes part of the outcome.
boost::asio::awaitable<ReloadOutcomeOut> wait_for_reload_outcome(const McpServer& server, std::string plugin_id,
                                                                 ReloadWatch watch);

// Restarts the plugin as a task of the supervisor's own, so a caller that goes away drops only
// the wait, and answers the outcome of that start.
boost::asio::awaitable<std::expected<PluginReloadResult, RpcError>> plugin_reload(const McpServer& server,
                                                                                   PluginIdParams params);

}  // namespace plivor::mcp
