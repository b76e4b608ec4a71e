/*
 * Turns tool calls on the pinned list into work for the shortcut service and edits of the
 * configuration. Except for removal, a body takes the service handle, wraps one service call in a
 * lambda, awaits it through run_blocking_job and then unpacks the answer. Listing and launching
 * work on a copy of the pins taken before the wait, while adding and removing compute the new
 * configuration inside write_config from the one current at that moment. The binding function at
 * the end ties the bodies to their tool names.
 */
#include "core/mcp/shortcut_tools/shortcut_tools.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/mcp/bar_tools/config_write.hpp"
#include "core/mcp/blocking_job.hpp"
#include "core/mcp/registrations.hpp"
#include "core/shortcuts/pins.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "core/shortcuts/shortcut_views.hpp"
#include "core/text/quote.hpp"

namespace plivor::mcp {

namespace {

using Kind = shortcuts::ShortcutError::Kind;
using shortcuts::ShortcutServiceHandle;

// The handle is returned by value, so a body holds its own copy in its frame while the job runs.
std::expected<ShortcutServiceHandle, RpcError> service_of(const McpServer& server) {
  if (!server.shortcuts()) return std::unexpected(RpcError{kInternalError, "the shortcut service is not running; restart plivor", {}});
  return server.shortcuts();
}

// For a job that did not deliver a result at all. An error the service itself reports arrives one
// level deeper and goes through shortcut_error_to_mcp.
RpcError job_failed(std::string what) { return RpcError{kInternalError, std::move(what), {}}; }

std::string in_quotes(const std::string& text) { return text::quote_escaped(text); }

}  // namespace

// A kind not named here, including one added later, is answered as kInvalidParams, so a new system
// failure has to be added to this condition.
RpcError shortcut_error_to_mcp(const shortcuts::ShortcutError& error) {
  const bool internal = error.kind == Kind::ReadFailed || error.kind == Kind::LaunchFailed || error.kind == Kind::Io;
  return RpcError{internal ? kInternalError : kInvalidParams, error.text(), {}};
}

boost::asio::awaitable<std::expected<ShortcutListResult, RpcError>> shortcut_list(const McpServer& server) {
  auto owner = config_owner(server);
  if (!owner) co_return std::unexpected(std::move(owner.error()));
  auto service = service_of(server);
  if (!service) co_return std::unexpected(std::move(service.error()));
  // A copy, because the configuration may change during the wait: the job and the loop below must
  // see the same pins in the same order.
  const std::vector<config::ShortcutEntry> pins = (*owner)->current_config().shortcuts.pinned;
  // The lambda refers to locals of this coroutine, so they have to stay alive until the await
  // below has finished.
  auto work = [&service, &pins] { return shortcuts::list_pinned_shortcuts(**service, pins); };
  auto job = run_blocking_job(server, work);
  auto views = co_await std::move(job);
  if (!views) co_return std::unexpected(job_failed(std::move(views.error())));
  ShortcutListResult result;
  // Views and pins are matched by position. The smaller size bounds the loop, so 3 views for 4
  // pins give 3 rows instead of a read past the end.
  const std::size_t count = std::min(views->size(), pins.size());
  for (std::size_t i = 0; i < count; ++i) {
    shortcuts::PinnedShortcutView& view = (*views)[i];
    const config::ShortcutEntry& pin = pins[i];
    // The windows draw inlined images only; a website icon address alone still shows the initial.
    const bool drawn = std::any_of(view.icons.begin(), view.icons.end(), [](const std::string& icon) { return icon.starts_with("data:"); });
    // The id, label and desktop id come from the view, the path, url and special from the stored
    // pin.
    result.pinned.push_back(PinnedShortcutOut{std::move(view.id), std::move(view.label), std::move(view.desktop_id), pin.path,
                                              pin.url, pin.special, drawn, view.separator});
  }
  co_return result;
}

// Works in two phases: the service builds the pin on the blocking pool, then write_config inserts
// it. A request refused in the first phase never reaches the configuration.
boost::asio::awaitable<std::expected<AckResult, RpcError>> shortcut_add(const McpServer& server, ShortcutAddParams params) {
  auto service = service_of(server);
  if (!service) co_return std::unexpected(std::move(service.error()));
  // Built before the lock: an application pin may wait for the first scan.
  const shortcuts::PinRequest request{std::move(params.desktop_id), std::move(params.path), std::move(params.url),
                                      params.special, std::move(params.label), params.separator};
  auto work = [&service, &request] { return (*service)->build_pinned_shortcut(request); };
  auto job = run_blocking_job(server, work);
  auto built = co_await std::move(job);
  if (!built) co_return std::unexpected(job_failed(std::move(built.error())));
  // Two levels of result: `built` tells whether the job ran, `*built` whether the service accepted
  // the request.
  if (!*built) co_return std::unexpected(shortcut_error_to_mcp(built->error()));
  const std::string id = (*built)->id;
  const std::optional<std::size_t> index = params.index;
  // The duplicate check runs under the lock, so two adds of one source store one pin.
  auto added = write_config(server, [&](const config::PlivorConfig& current)
                                        -> std::expected<std::pair<config::PlivorConfig, bool>, RpcError> {
    // Inserts into the configuration handed in under the lock, not into one read before the wait,
    // so changes made meanwhile are kept. A refusal returned from here, such as a duplicate
    // source, leaves the stored file as it was.
    auto next = shortcuts::insert_pinned_shortcut(current, **built, index);
    if (!next) return std::unexpected(shortcut_error_to_mcp(next.error()));
    return std::pair{std::move(*next), true};
  });
  if (!added) co_return std::unexpected(std::move(added.error()));
  co_return AckResult{"shortcut pinned with id " + in_quotes(id)};
}

// Not a coroutine, since nothing here waits for the worker. It does not ask for the service
// either, so a missing service is no reason to refuse an unpin.
std::expected<AckResult, RpcError> shortcut_remove(const McpServer& server, ShortcutIdParams params) {
  auto removed = write_config(server, [&](const config::PlivorConfig& current)
                                          -> std::expected<std::pair<config::PlivorConfig, bool>, RpcError> {
    auto next = shortcuts::remove_pinned_shortcut(current, params.id);
    if (!next) return std::unexpected(shortcut_error_to_mcp(next.error()));
    return std::pair{std::move(*next), true};
  });
  if (!removed) return std::unexpected(std::move(removed.error()));
  return AckResult{"shortcut " + in_quotes(params.id) + " unpinned"};
}

boost::asio::awaitable<std::expected<AckResult, RpcError>> shortcut_launch(const McpServer& server, ShortcutIdParams params) {
  auto owner = config_owner(server);
  if (!owner) co_return std::unexpected(std::move(owner.error()));
  const std::vector<config::ShortcutEntry> pins = (*owner)->current_config().shortcuts.pinned;
  // Takes the first pin with the id. The iterator points into the local copy, which therefore has
  // to outlive the job.
  const auto pin = std::find_if(pins.begin(), pins.end(), [&](const config::ShortcutEntry& e) { return e.id == params.id; });
  // Checked before the service is fetched, so an unknown id gets the "not pinned" refusal even
  // when no service is running.
  if (pin == pins.end()) co_return std::unexpected(shortcut_error_to_mcp(shortcuts::ShortcutError::not_pinned(params.id)));
  auto service = service_of(server);
  if (!service) co_return std::unexpected(std::move(service.error()));
  auto work = [&service, &pin] { return (*service)->launch_pinned_shortcut(*pin); };
  auto job = run_blocking_job(server, work);
  auto launched = co_await std::move(job);
  if (!launched) co_return std::unexpected(job_failed(std::move(launched.error())));
  if (!*launched) co_return std::unexpected(shortcut_error_to_mcp(launched->error()));
  co_return AckResult{"shortcut " + in_quotes(params.id) + " launched"};
}

boost::asio::awaitable<std::expected<AppSearchResult, RpcError>> app_search(const McpServer& server, AppSearchParams params) {
  auto service = service_of(server);
  if (!service) co_return std::unexpected(std::move(service.error()));
  auto work = [&service, &params] { return (*service)->search_installed_apps(params.query); };
  auto job = run_blocking_job(server, work);
  auto found = co_await std::move(job);
  if (!found) co_return std::unexpected(job_failed(std::move(found.error())));
  if (!*found) co_return std::unexpected(shortcut_error_to_mcp(found->error()));
  AppSearchResult result;
  // The result belongs to this frame, so the strings are moved out of it rather than copied.
  for (shortcuts::InstalledApp& app : **found) {
    AppInfoOut out;
    // Fills one of the two source fields and leaves the other unset, so the caller can pass the
    // field it gets straight to shortcut_add, which accepts exactly one source.
    if (app.source.kind == shortcuts::AppSource::Kind::DesktopId) {
      out.desktop_id = std::move(app.source.text);
    } else {
      out.path = std::move(app.source.text);
    }
    out.name = std::move(app.name);
    out.comment = std::move(app.comment);
    result.apps.push_back(std::move(out));
  }
  co_return result;
}

void bind_shortcut_tools(ToolBodies& bodies) {
  bodies.bind<"shortcut_list">(shortcut_list);
  bodies.bind<"shortcut_add">(shortcut_add);
  bodies.bind<"shortcut_remove">(shortcut_remove);
  bodies.bind<"shortcut_launch">(shortcut_launch);
  bodies.bind<"app_search">(app_search);
}

}  // namespace plivor::mcp
