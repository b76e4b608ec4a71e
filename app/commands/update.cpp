/*
 * Checks the release feed and installs a newer release, as coroutines that push blocking work to
 * the runtime's pool. run_check() builds an Updater from the configuration and the environment and
 * is shared by both commands. run_install() checks again, downloads, stops the plugins, has the
 * main thread release its native state and only then runs the installer, so a failed download
 * leaves the running program as it was. A flag in AppState admits one installation at a time.
 */
#include "app/commands/update.hpp"

#include <utility>

#include "app/commands/app_state.hpp"
#include "app/commands/arguments.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/text/url/url.hpp"
#include "core/text/utf8.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;
using nlohmann::ordered_json;
using updater::Release;
using updater::Updater;

namespace {

std::string_view trim(std::string_view s) {
  // Six fixed characters instead of std::isspace: the result does not depend on the locale, and a
  // negative char from a UTF-8 byte is no problem.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Steps 1 to 4 of the check: the configuration, the override and the updater. No log line.
std::expected<Updater, std::string> make_updater(const UpdateServices& services) {
  std::optional<std::string> value;
  if (services.environment) value = services.environment(update_endpoint_variable);
  auto config = apply_endpoint_override(services.config, value);
  if (!config) return std::unexpected(config.error());
  return Updater::build(std::move(*config));
}

struct Checked {
  Updater updater;
  std::optional<Release> release;
};

asio::awaitable<std::expected<Checked, std::string>> run_check(const UpdateServices& services) {
  // The updater lives in the coroutine's frame, which outlasts the blocking job because the
  // coroutine awaits it; that is what makes the reference capture of `u` valid. On success the
  // updater travels on with the release, so run_install() downloads with the one that did the
  // check.
  auto made = make_updater(services);
  if (!made) co_return std::unexpected(made.error());
  Updater u = std::move(*made);
  // Named: g++ 12 frees a co_await operand's temporaries twice.
  auto check = services.runtime->run_blocking([&u] { return u.check(); });
  auto checked = co_await std::move(check);
  if (!checked) {
    // The advice fits only a feed that was not reached; a feed that answered is said by its error.
    if (checked.error().starts_with(updater::feed_unreached))
      logging::warn(update_target,
                    "update check failed; the bar keeps running \xE2\x80\x94 check the connection or PLIVOR_UPDATE_ENDPOINT",
                    {{"error", checked.error()}});
    else
      logging::warn(update_target, "update check failed; the bar keeps running", {{"error", checked.error()}});
    co_return std::unexpected(checked.error());
  }
  co_return Checked{std::move(u), std::move(*checked)};
}

// Clears the update flag however the installation ends.
struct FlagRelease {
  // A reference, so the flag's owner must outlive this object; install_update() keeps its state
  // handle in a local declared earlier, which is destroyed later.
  std::atomic<bool>& flag;
  ~FlagRelease() { flag.store(false); }
};

asio::awaitable<CommandResult> run_install(const UpdateServices& services, const std::string& expected) {
  auto check = run_check(services);
  auto checked = co_await std::move(check);
  if (!checked) co_return std::unexpected(checked.error());
  // The caller agreed to one particular version, compared as exact text. If the feed went from
  // 1.4.0 to 1.4.1 in between, or offers nothing any more, the installation ends here, before
  // anything is downloaded.
  if (!checked->release || checked->release->version_text != expected)
    co_return std::unexpected("the release changed since the last check (expected " + expected + "); check again");
  const Release& release = *checked->release;

  updater::ProgressGate gate;
  std::optional<std::uint64_t> total;
  auto download = services.runtime->run_blocking([&] {
    return checked->updater.download(release, [&](std::uint64_t chunk, std::optional<std::uint64_t> announced) {
      // Kept for each chunk, even when the gate holds the event back, so the closing event after
      // the download carries the latest announced size. This runs on the pool while the coroutine
      // is suspended, so `gate` and `total` are not used from two sides at once.
      total = announced;
      if (gate.add(chunk)) emit_update_progress(services, gate.received(), total, false);
    });
  });
  auto package = co_await std::move(download);
  if (!package) {
    logging::warn(update_target, "update download or signature check failed; nothing was changed",
                  {{"error", package.error()}});
    co_return std::unexpected(package.error());
  }
  emit_update_progress(services, gate.received(), total, true);

  // From here on the running program is taken apart, which is why the package had to be complete
  // and accepted first. Later failures return an error but do not start the plugins again.
  auto stopping = services.stop_plugins();
  co_await std::move(stopping);

  auto [sender, receiver] = runtime::OneShot<std::expected<void, std::string>>::create();
  // post_to_main takes a std::function, whose callable must be copyable; the shared_ptr lets the
  // job carry the sender without copying it.
  auto slot = std::make_shared<decltype(sender)>(std::move(sender));
  auto posted = services.post_to_main([slot, release_native = services.release_native_state] {
    slot->send(release_native());
    // The sender goes with the job: a job that never runs drops it, and the wait ends.
  });
  if (!posted) co_return std::unexpected(posted.error());
  // Gives up this side's share of the sender, leaving the job's as the last. If it were kept, a
  // dropped job would not destroy the sender, and the wait below would not end.
  slot.reset();
  auto release_wait = receiver.recv();
  auto released = co_await std::move(release_wait);
  // Two layers: the outer result tells whether the job reported at all, the inner one whether the
  // release itself succeeded.
  if (!released) co_return std::unexpected(std::string("the main thread dropped the shutdown result"));
  if (!*released) co_return std::unexpected(released->error());

  std::string bytes = std::move(*package);
  auto install = services.runtime->run_blocking([&services, &bytes] { return services.installer->install(std::move(bytes)); });
  auto installed = co_await std::move(install);
  if (!installed) {
    logging::error(update_target, "the update could not be installed", {{"error", installed.error()}});
    co_return std::unexpected(installed.error());
  }
  co_return std::unexpected(std::string("the installer did not take over; restart plivor"));
}

}  // namespace

updater::UpdaterConfig updater_config_from_context(const nlohmann::json& section, std::string current_version) {
  updater::UpdaterConfig config;
  // Entries that are missing or of the wrong type are skipped without an error, and so are
  // endpoints that are not strings; the other endpoints keep their order. A section that is no
  // object yields no entries, as find() then returns end().
  if (const auto endpoints = section.find("endpoints"); endpoints != section.end() && endpoints->is_array())
    for (const auto& e : *endpoints)
      if (e.is_string()) config.endpoints.push_back(e.get<std::string>());
  if (const auto key = section.find("pubkey"); key != section.end() && key->is_string())
    config.pubkey = key->get<std::string>();
  config.current_version = std::move(current_version);
  return config;
}

std::expected<updater::UpdaterConfig, std::string> apply_endpoint_override(updater::UpdaterConfig config,
                                                                           const std::optional<std::string>& value) {
  if (!value || !text::is_valid_utf8(*value)) return config;
  // Trimmed before parsing, so a trailing newline in the variable does not spoil the URL. The
  // parsed URL's serialized form then replaces the whole endpoint list, not just its first entry:
  // with an override, no configured endpoint remains as a fallback.
  const std::string_view trimmed = trim(*value);
  if (trimmed.empty()) return config;
  auto url = text::parse_url(trimmed);
  if (!url) return std::unexpected("PLIVOR_UPDATE_ENDPOINT is not a URL: " + url.error());
  config.endpoints = {url->serialize()};
  return config;
}

asio::awaitable<std::expected<std::optional<Release>, std::string>> check_for_update(const UpdateServices& services) {
  auto check = run_check(services);
  auto checked = co_await std::move(check);
  if (!checked) co_return std::unexpected(checked.error());
  co_return std::move(checked->release);
}

void emit_update_progress(const UpdateServices& services, std::uint64_t received, std::optional<std::uint64_t> total,
                          bool finished) {
  ordered_json payload;
  payload["received"] = received;
  // A default-constructed ordered_json is null, which tells the windows that the size is unknown,
  // as distinct from 0.
  payload["total"] = total ? ordered_json(*total) : ordered_json();
  payload["finished"] = finished;
  if (services.emit) services.emit(update_progress_event, payload);
}

ordered_json update_offer(const Release& release) {
  // Reads the feed's raw document and gives null for a missing key or a value of another type, so
  // a number under `notes` does not throw.
  auto text_or_null = [&](std::string_view key) {
    const auto found = release.raw.find(key);
    return found != release.raw.end() && found->is_string() ? ordered_json(found->get<std::string>()) : ordered_json();
  };
  ordered_json offer;
  offer["version"] = release.version_text;
  offer["notes"] = text_or_null("notes");
  offer["date"] = text_or_null("pub_date");
  offer["installer"] = "app";
  return offer;
}

asio::awaitable<CommandResult> check_update(CallContext call) {
  auto services = state_arg<UpdateServices>(call, "update");
  if (!services) co_return std::unexpected(services.error());
  auto check = check_for_update(**services);
  auto checked = co_await std::move(check);
  if (!checked) co_return std::unexpected(checked.error());
  if (!*checked) co_return ordered_json();
  const Release& release = **checked;
  // The window is prepared before the offer is returned, because the front end announces the offer
  // there. A failure becomes the command's error instead of an offer nobody would see.
  if ((*services)->ensure_notifications) {
    auto ensuring = (*services)->ensure_notifications();
    if (auto ensured = co_await std::move(ensuring); !ensured) {
      logging::warn(update_target, "failed to prepare the application update notification", {{"error", ensured.error()}});
      co_return std::unexpected("Cannot show the update notification: " + ensured.error() + "; check again or restart plivor");
    }
  }
  logging::info(update_target, "a newer plivor release is available", {{"version", release.version_text}});
  co_return update_offer(release);
}

asio::awaitable<CommandResult> install_update(CallContext call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) co_return std::unexpected(state.error());
  const Args args{call.command, call.args, call.bytes_payload};
  auto expected = decode_arg<std::string>(args, "expectedVersion");
  if (!expected) co_return std::unexpected(expected.error());
  auto services = state_arg<UpdateServices>(call, "update");
  if (!services) co_return std::unexpected(services.error());
  // exchange() tests and sets in one step, so of two simultaneous calls just one goes on. The
  // guard is created after the test: a refused call must not clear the flag of the installation
  // that is running.
  if ((*state)->update_running.exchange(true)) co_return std::unexpected(std::string("an update is already running"));
  FlagRelease clear{(*state)->update_running};
  auto install = run_install(**services, *expected);
  co_return co_await std::move(install);
}

void bind_update_commands(Dispatcher& dispatcher) {
  dispatcher.bind_async("check_update", check_update);
  dispatcher.bind_async("install_update", install_update);
}

}  // namespace plivor::app::commands
