/*
 * Lists installed apps, finds their icons, and pins, unpins and launches shortcuts for the
 * windows. A body decodes its arguments first, then fetches the state it needs, and reports the
 * first failure as the command's error text. Work that may wait is packed into a closure that owns
 * copies of what it uses and goes through one helper to the blocking pool; the coroutine awaits
 * that closure's answer. Changes to the pinned entries go through the configuration owner, while
 * reads take a snapshot of the current configuration.
 */
#include "app/commands/shortcut_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/commands/app_state.hpp"
#include "app/commands/arguments.hpp"
#include "core/shortcuts/external_url.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "core/shortcuts/shortcut_views.hpp"
#include "core/text/quote.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

// Both pointers are owning copies, so a closure that captures them keeps the state and the service
// alive while it runs on the pool.
struct Shared {
  std::shared_ptr<AppState> state;
  std::shared_ptr<shortcuts::ShortcutService> service;
};

// Checks state, service and configuration in that order, and the first one absent gives the error.
// Callers that change the configuration pass `needs_config` as true and may then dereference
// `state->config`; those that only read through `current_config()` pass false.
std::expected<Shared, std::string> shared(const CallContext& call, bool needs_config) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  if (!(*state)->shortcuts) return std::unexpected(std::string("the shortcut service is not running; restart plivor"));
  if (needs_config && !(*state)->config) return std::unexpected(std::string("the configuration is not loaded; restart plivor"));
  return Shared{*state, (*state)->shortcuts};
}

// The body's blocking part on the runtime's blocking pool (inline without a runtime). `work`
// lives in the caller's frame: g++ 12 destroys owning coroutine arguments and co_await
// temporaries twice, so only references cross into the coroutines.
template <class F>
asio::awaitable<CommandResult> blocking(const CallContext& call, F& work) {
  // The pool's job holds `work` by reference, so the caller must await the answer while `work` is
  // still in scope. The callers here declare it as a local and await in their last statement.
  if (!call.runtime) co_return work();
  auto waited = call.runtime->run_blocking([&work] { return work(); });
  co_return co_await std::move(waited);
}

asio::awaitable<CommandResult> list_apps(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto query = decode_optional_arg<std::string>(args, "query");
  if (!query) co_return std::unexpected(query.error());
  auto got = shared(call, false);
  if (!got) co_return std::unexpected(got.error());
  // An absent query searches with the empty text. The closure owns the query and the service
  // pointer, so it borrows nothing from the coroutine's other locals.
  auto work = [service = got->service, query = query->value_or("")]() -> CommandResult {
    auto apps = service->search_installed_apps(query);
    if (!apps) return std::unexpected(apps.error().text());
    ordered_json out = ordered_json::array();
    for (const auto& app : *apps) {
      auto item = shortcuts::installed_app_json(app);
      // One app that cannot be written as JSON fails the whole command; a shortened list is never
      // returned.
      if (!item) return std::unexpected(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  };
  auto answer = blocking(call, work);
  co_return co_await std::move(answer);
}

asio::awaitable<CommandResult> get_shortcuts(CallContext call) {
  auto got = shared(call, false);
  if (!got) co_return std::unexpected(got.error());
  // The configuration is read when the job runs, not when the command arrives, so a change made
  // while the job is queued is included in the snapshot.
  auto work = [got = *got]() -> CommandResult { return shortcuts_snapshot_json(*got.service, got.state->current_config().shortcuts); };
  auto answer = blocking(call, work);
  co_return co_await std::move(answer);
}

// Tries the installed apps first and uses the icon of a match. With no match, a desktop id is an
// error, because there is nothing else to look at, whereas a path is described by the platform and
// may still yield an icon. May wait, so it is called from inside `blocking`.
CommandResult app_icon(const shortcuts::ShortcutService& service, const shortcuts::AppSource& source) {
  auto app = service.find_installed_app(source);
  if (!app) return std::unexpected(app.error().text());
  std::optional<shortcuts::IconSource> icon;
  // Two levels are told apart: an error above means the lookup itself failed, an empty value here
  // means it succeeded without finding the app.
  if (*app) {
    icon = (*app)->icon;
  } else if (source.kind == shortcuts::AppSource::Kind::DesktopId) {
    return std::unexpected(shortcuts::ShortcutError::unknown_app(source.text).text());
  } else {
    auto described = service.platform().describe_path(source.text);
    if (!described) return std::unexpected(described.error().text());
    icon = described->icon;
  }
  // No icon, or one that does not resolve, is a normal answer of null and not a command error.
  if (!icon) return ordered_json();
  auto url = shortcuts::resolve_shortcut_icon(service, *icon);
  return url ? ordered_json(*url) : ordered_json();
}

asio::awaitable<CommandResult> get_app_icon(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto desktop_id = decode_optional_arg<std::string>(args, "desktopId");
  if (!desktop_id) co_return std::unexpected(desktop_id.error());
  auto path = decode_optional_arg<std::string>(args, "path");
  if (!path) co_return std::unexpected(path.error());
  // Presence alone counts, an empty text included.
  if (desktop_id->has_value() == path->has_value()) co_return std::unexpected(shortcuts::ShortcutError::invalid_source().text());
  // Exactly one of the two is present here, since both or neither were turned away above. A
  // missing `desktopId` therefore means that `path` holds a value and may be dereferenced.
  const shortcuts::AppSource source = *desktop_id ? shortcuts::AppSource::desktop_id(std::move(**desktop_id))
                                                  : shortcuts::AppSource::path(std::move(**path));
  auto got = shared(call, false);
  if (!got) co_return std::unexpected(got.error());
  auto work = [service = got->service, source]() -> CommandResult { return app_icon(*service, source); };
  auto answer = blocking(call, work);
  co_return co_await std::move(answer);
}

// Decodes every argument before it touches the state, so a malformed argument is reported even
// when the service is down. Which of `desktopId`, `path`, `url` and `separator` were given
// together is not checked in this body; the request goes as it is to `build_pinned_shortcut`,
// whose error becomes the answer.
asio::awaitable<CommandResult> pin_shortcut(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  shortcuts::PinRequest request;
  auto desktop_id = decode_optional_arg<std::string>(args, "desktopId");
  if (!desktop_id) co_return std::unexpected(desktop_id.error());
  auto path = decode_optional_arg<std::string>(args, "path");
  if (!path) co_return std::unexpected(path.error());
  auto url = decode_optional_arg<std::string>(args, "url");
  if (!url) co_return std::unexpected(url.error());
  auto label = decode_optional_arg<std::string>(args, "label");
  if (!label) co_return std::unexpected(label.error());
  // Negative and fractional indexes are argument errors.
  auto index = decode_optional_arg<std::uint64_t>(args, "index");
  if (!index) co_return std::unexpected(index.error());
  auto separator = decode_optional_arg<bool>(args, "separator");
  if (!separator) co_return std::unexpected(separator.error());
  request.desktop_id = std::move(*desktop_id);
  request.path = std::move(*path);
  request.url = std::move(*url);
  request.label = std::move(*label);
  request.separator = separator->value_or(false);
  std::optional<std::size_t> at;
  // Clamps instead of only casting: with a 32-bit `size_t`, 4294967296 would wrap to 0 and name
  // the first position, while the clamp keeps it at the largest value. With 64 bits nothing
  // changes. An absent index leaves `at` empty.
  if (*index) at = static_cast<std::size_t>(std::min<std::uint64_t>(**index, std::numeric_limits<std::size_t>::max()));
  auto got = shared(call, true);
  if (!got) co_return std::unexpected(got.error());
  auto work = [got = *got, request = std::move(request), at]() -> CommandResult {
    // The entry is built in full before the configuration is touched, so a request that cannot be
    // built leaves the pinned list as it was.
    auto entry = got.service->build_pinned_shortcut(request);
    if (!entry) return std::unexpected(entry.error().text());
    if (auto applied = shortcuts::apply_pinned_shortcut(*got.state->config, std::move(*entry), at); !applied)
      return std::unexpected(applied.error());
    return ordered_json();
  };
  auto answer = blocking(call, work);
  co_return co_await std::move(answer);
}

// Bound as a synchronous command, so its body does not pass through `blocking`; a step that waits
// for the shortcut worker does not belong here. It builds its entry the same way as
// `pin_shortcut`, but from `special` alone and without a position.
CommandResult pin_special_shortcut(const CallContext& call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto special = decode_arg<config::SpecialShortcut>(args, "special");
  if (!special) return std::unexpected(special.error());
  auto got = shared(call, true);
  if (!got) return std::unexpected(got.error());
  shortcuts::PinRequest request;
  request.special = *special;
  auto entry = got->service->build_pinned_shortcut(request);
  if (!entry) return std::unexpected(entry.error().text());
  if (auto applied = shortcuts::apply_pinned_shortcut(*got->state->config, std::move(*entry), std::nullopt); !applied)
    return std::unexpected(applied.error());
  return ordered_json();
}

// Needs only the configuration owner, so it looks up the state itself instead of calling `shared`.
// Unpinning thus works even while the shortcut service is not running.
CommandResult unpin_shortcut(const CallContext& call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto id = decode_arg<std::string>(args, "id");
  if (!id) return std::unexpected(id.error());
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  if (!(*state)->config) return std::unexpected(std::string("the configuration is not loaded; restart plivor"));
  if (auto applied = shortcuts::apply_unpinned_shortcut(*(*state)->config, *id); !applied)
    return std::unexpected(applied.error());
  return ordered_json();
}

asio::awaitable<CommandResult> launch_shortcut(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto id = decode_arg<std::string>(args, "id");
  if (!id) co_return std::unexpected(id.error());
  auto got = shared(call, false);
  if (!got) co_return std::unexpected(got.error());
  // This local must outlive the search, because `pinned` and `found` refer into it.
  const auto config = got->state->current_config();
  const auto& pinned = config.shortcuts.pinned;
  const auto found = std::find_if(pinned.begin(), pinned.end(), [&](const auto& entry) { return entry.id == *id; });
  // Unlike NotPinned, nothing follows the id.
  if (found == pinned.end()) co_return std::unexpected("no pinned shortcut with id " + text::quote_escaped(*id));
  // The entry is copied into the closure, so the launch uses the entry as it was found even if it
  // is unpinned in the meantime.
  auto work = [service = got->service, entry = *found]() -> CommandResult {
    if (auto launched = service->launch_pinned_shortcut(entry); !launched) return std::unexpected(launched.error().text());
    return ordered_json();
  };
  auto answer = blocking(call, work);
  co_return co_await std::move(answer);
}

asio::awaitable<CommandResult> open_url(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto url = decode_arg<std::string>(args, "url");
  if (!url) co_return std::unexpected(url.error());
  // A returned value is the reason for refusal, and an empty one lets the URL pass. The check
  // comes before the service lookup, so a refused URL gets its own error text and never reaches
  // `open_external_url`.
  if (auto refused = shortcuts::validate_external_url(*url)) co_return std::unexpected(refused->text());
  auto got = shared(call, false);
  if (!got) co_return std::unexpected(got.error());
  auto work = [service = got->service, url = std::move(*url)]() -> CommandResult {
    if (auto opened = service->open_external_url(url); !opened) return std::unexpected(opened.error().text());
    return ordered_json();
  };
  auto answer = blocking(call, work);
  co_return co_await std::move(answer);
}

}  // namespace

CommandResult shortcuts_snapshot_json(const shortcuts::ShortcutService& service, const config::ShortcutsConfig& section) {
  // The serializer fills `text` and reports success apart from it, so `text` is parsed only after
  // that report has been checked.
  std::string text;
  if (auto written = shortcuts::serialize_shortcuts_snapshot(shortcuts::build_shortcuts_snapshot(service, section), text);
      !written)
    return std::unexpected(written.error());
  return ordered_json::parse(text);
}

void bind_shortcut_commands(Dispatcher& dispatcher) {
  // The binding follows the body's return type: those that return an awaitable are bound async,
  // the two that answer directly are bound sync.
  dispatcher.bind_async("list_apps", list_apps);
  dispatcher.bind_async("get_shortcuts", get_shortcuts);
  dispatcher.bind_async("get_app_icon", get_app_icon);
  dispatcher.bind_async("pin_shortcut", pin_shortcut);
  dispatcher.bind_sync("pin_special_shortcut", pin_special_shortcut);
  dispatcher.bind_sync("unpin_shortcut", unpin_shortcut);
  dispatcher.bind_async("launch_shortcut", launch_shortcut);
  dispatcher.bind_async("open_url", open_url);
}

}  // namespace plivor::app::commands
