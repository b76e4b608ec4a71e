// plivor-dev catalog | store-http | store | store-archive: the Community Store's catalog gate,
// its HTTP handle, its client, and the install's archive proof and git tree id, as the program
// runs them.
//
//   plivor-dev catalog verify <catalog> <sig>
//       "ok schema=<n> items=<n> blocked=<n> generatedAt=<text>"
//   plivor-dev store-http get <url> [--if-none-match TAG] [--limit N]
//       {"outcome":"fetched","etag":..,"bytes":..,"sha256":..} or {"outcome":"notModified"}
//   plivor-dev store-http download <url> <dest> [--limit N]
//       one {"received":n,"total":n|null} per progress call, then {"outcome":"downloaded","bytes":n}
//   plivor-dev store <data folder> state
//       {"endpoint":..,"catalogState":..,"generatedAt":..,"fetchedAt":..,"etag":..}
//   plivor-dev store <data folder> receipts
//       the receipts, read strictly, as the writer writes them
//   plivor-dev store <data folder> recover
//       only the start-up recovery of an interrupted install: {"recovered":<id or null>}
//   plivor-dev store <data folder> <command> [<args json>]
//       one store command (store_overview, store_refresh, store_detail, store_install_plugin,
//       remove_plugin, store_install_theme, store_theme_preview, inspect_plugin_zip,
//       install_plugin_zip) as the settings window calls it, over the setup's store step and the
//       plugin supervisor for that folder (no background refresh): each event ("store-changed",
//       "store-progress") as "event <name> <payload>", or "event-to <window> <name> <payload>"
//       when it goes to one window only, then the compact answer
//   plivor-dev store-archive prove <zip> <nameWithOwner> <commit> <path> <dest>
//       unpacks the listed folder of GitHub's archive into <dest>: {"treeOid":..,"manifestSha256":..}
//   plivor-dev store-archive tree <folder>
//       {"treeOid":..,"digest":..}: the git tree id and the folder digest of a folder on disk
//
// Failures print "error: <text>" with exit code 1. The store host is PLIVOR_STORE_ENDPOINT's (or
// the built-in endpoint's); PLIVOR_DEV_STORE_KEY replaces the built-in store key, and
// PLIVOR_DEV_CONNECT_TO and PLIVOR_DEV_CA_FILE point the clients at a stand-in. Log events go to
// standard error.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/commands/app_state.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/own_commands.hpp"
#include "app/commands/store_commands.hpp"
#include "app/context/grant.hpp"
#include "app/lifecycle/startup.hpp"
#include "app/lifecycle/store_setup.hpp"
#include "app/store_http/store_http_client.hpp"
#include "core/files/read_file.hpp"
#include "core/hash/sha256.hpp"
#include "core/json/reader.hpp"
#include "core/json/typed_write.hpp"
#include "core/store/archive_proof.hpp"
#include "core/store/catalog_signature.hpp"
#include "core/store/git_tree.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/receipts.hpp"
#include "core/store/recovery.hpp"
#include "core/store/view.hpp"
#include "plivor/store_settings.hpp"
#include "tools/plivor-dev/command.hpp"
#include "tools/plivor-dev/event_printer.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = plivor::store;
namespace lifecycle = plivor::app::lifecycle;
using nlohmann::ordered_json;

// Offers four subcommands that share one pattern: check the arguments, call the store libraries,
// print the result as a line of text or JSON, and turn the first failure into an error line with
// exit code 1. The HTTP requests and the store client run on a runtime local to the call, while
// the main thread blocks on their results. The fullest path sends one store command through the
// dispatcher; there the supervisor, the store client, a change forwarder and the answer callback
// work together, and the plugins must be shut down on every way out once they have started.
int run_catalog(std::span<const std::string_view> args);
int run_store_http(std::span<const std::string_view> args);
int run_store(std::span<const std::string_view> args);
int run_store_archive(std::span<const std::string_view> args);

const plivor::dev::Command catalog_command{"catalog", "verify <catalog> <sig>",
                                           "verify a signed catalog with the store key and read it", &run_catalog};
const plivor::dev::Command store_http_command{
    "store-http", "get <url> [--if-none-match TAG] [--limit N] | download <url> <dest> [--limit N]",
    "one request through the store's HTTP handle", &run_store_http};
const plivor::dev::Command store_command{
    "store", "<data folder> state | receipts | recover | <command> [<args json>]",
    "open the store client as setup does and show its state or the receipts, run the start-up recovery, or run one store "
    "command",
    &run_store};
PLIVOR_DEV_COMMAND(catalog_command);
PLIVOR_DEV_COMMAND(store_http_command);
const plivor::dev::Command store_archive_command{
    "store-archive", "prove <zip> <nameWithOwner> <commit> <path> <dest> | tree <folder>",
    "prove a plugin archive against git's tree id, or show a folder's tree id and digest", &run_store_archive};
PLIVOR_DEV_COMMAND(store_command);
PLIVOR_DEV_COMMAND(store_archive_command);

// Errors go to standard output, where the results go too, so a caller reads one stream and tells
// the cases apart by the prefix or the exit code. Returning 1 lets callers write it as a single
// return statement.
int fail(const std::string& text) {
  std::printf("error: %s\n", text.c_str());
  return 1;
}

using plivor::dev::store_key_text;

// Reads a whole file under the given size cap and reduces the failure to its text, which is what
// fail() takes.
std::expected<std::string, std::string> read_input(const char* path, std::size_t cap) {
  auto text = plivor::files::read_file(path, cap);
  if (!text) return std::unexpected(text.error().what());
  return std::move(*text);
}

// Keeps the key in the output with a null value when there is nothing to show, so the set of keys
// does not depend on the state.
ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

void print(const ordered_json& value) { std::printf("%s\n", plivor::json::to_compact(value).c_str()); }

// Both files are read under the store's own body limits, then the key is decoded, then the
// signature is checked. The counts come from the listing that verify_catalog returns, so nothing
// from the catalog is printed unless verification succeeded.
int run_catalog(std::span<const std::string_view> args) {
  if (args.size() != 3 || args[0] != "verify") return plivor::dev::usage_error(catalog_command);
  auto catalog = read_input(std::string(args[1]).c_str(), store::catalog_body_limit);
  if (!catalog) return fail(catalog.error());
  auto signature = read_input(std::string(args[2]).c_str(), store::signature_body_limit);
  if (!signature) return fail(signature.error());
  auto key = store::decode_store_key(store_key_text());
  if (!key) return fail(key.error().message());
  auto listing = store::verify_catalog(*catalog, *signature, *key);
  if (!listing) return fail(listing.error().message());
  std::printf("ok schema=%u items=%zu blocked=%zu generatedAt=%s\n", listing->schema, listing->items.size(),
              listing->blocklist.size(), listing->generated_at.c_str());
  return 0;
}

// Accepts only a complete unsigned decimal number. For "12x" parsing stops before the x, so the
// end check refuses it; empty text, "-1" and a value beyond 64 bits fail through the error code.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Options may stand before, between or after the positional arguments, so these are collected in
// rest and counted once everything is read. A repeated option keeps its last value.
int run_store_http(std::span<const std::string_view> args) {
  if (args.empty()) return plivor::dev::usage_error(store_http_command);
  const std::string_view action = args[0];
  std::vector<std::string_view> rest;
  std::optional<std::string> etag;
  std::optional<std::uint64_t> limit;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--if-none-match" || args[i] == "--limit") && i + 1 < args.size()) {
      if (args[i] == "--limit") {
        limit = parse_count(args[i + 1]);
        if (!limit) return plivor::dev::usage_error(store_http_command);
      } else {
        etag = std::string(args[i + 1]);
      }
      // Skips the option's value, which would otherwise be taken for a positional argument.
      ++i;
    } else {
      rest.push_back(args[i]);
    }
  }
  const bool get = action == "get" && rest.size() == 1;
  // A download has no use for an entity tag, so giving one is a usage error instead of being
  // silently ignored.
  const bool download = action == "download" && rest.size() == 2 && !etag;
  if (!get && !download) return plivor::dev::usage_error(store_http_command);
  plivor::logging::install_default(std::make_shared<plivor::dev::StderrLog>());

  auto endpoint = lifecycle::store_endpoint(std::getenv("PLIVOR_STORE_ENDPOINT"));
  if (!endpoint) return fail(endpoint.error());
  auto url = plivor::text::parse_url(rest[0]);
  if (!url) return fail(std::string(rest[0]) + " is not a URL: " + url.error());
  // Declared before the HTTP client, so it is destroyed after it, and the client never outlives
  // the runtime it was created on.
  plivor::runtime::Runtime runtime({.threads = 1, .blocking_threads = 1});
  // The host as the store client's opening reads it.
  const auto base = plivor::text::parse_url(endpoint->url);
  // The client is bound to the configured endpoint's host, not to the host of the requested URL.
  // An endpoint that does not parse or has no host gives an empty string here.
  auto http = plivor::app::store_http::StoreHttpClient::create(runtime, base ? base->host.value_or("") : std::string(),
                                                               plivor::dev::seam_from_env());
  if (!http) return fail(http.error().text());

  if (get) {
    // The coroutine runs on the runtime while this thread blocks in wait(). Without --limit a get
    // is held to the catalog's body limit, whatever the URL points to.
    auto outcome = runtime.spawn((*http)->get(*url, etag, limit.value_or(store::catalog_body_limit))).wait();
    if (!outcome) return fail(outcome.error().message());
    // This outcome has no body or tag to report, so it is answered before the fetched alternative
    // is taken from the variant.
    if (std::holds_alternative<store::NotModified>(*outcome)) {
      print({{"outcome", "notModified"}});
      return 0;
    }
    const auto& fetched = std::get<store::Fetched>(*outcome);
    // Only the size and hash of the body are shown, which keeps the output one JSON line even for
    // binary content.
    print({{"outcome", "fetched"},
           {"etag", optional_text(fetched.etag)},
           {"bytes", fetched.body.size()},
           {"sha256", plivor::hash::sha256_hex(fetched.body)}});
    return 0;
  }
  auto progress = [](std::uint64_t received, std::optional<std::uint64_t> total) {
    // An unknown total is printed as null, so it cannot be mistaken for a total of 0 bytes.
    print({{"received", received}, {"total", total ? ordered_json(*total) : ordered_json(nullptr)}});
  };
  // The default limit here is the plugin archive's, not the catalog's as for a get. The progress
  // lines are printed during the transfer, so they come before the final outcome line.
  auto written = runtime.spawn((*http)->download(*url, fs::path(rest[1]), limit.value_or(store::plugin_archive_limit),
                                                 progress))
                     .wait();
  if (!written) return fail(written.error().message());
  print({{"outcome", "downloaded"}, {"bytes", *written}});
  return 0;
}

namespace commands = plivor::app::commands;

// The setup's store step for the folder with its configuration and supervisor, one command
// through the dispatcher as the settings window sends it, and every store change printed.
int run_store_command(const fs::path& data_dir, const std::string& name, std::optional<std::string_view> json_args) {
  // A command called without arguments gets an empty object, not null.
  nlohmann::json arguments = nlohmann::json::object();
  if (json_args) {
    auto parsed = plivor::json::parse(*json_args);
    if (!parsed) return fail("the arguments are not JSON: " + parsed.error().what());
    arguments = std::move(*parsed);
  }
  // The call is checked as a local one from the settings window before anything is opened, so a
  // refused command starts no supervisor and leaves the data folder alone.
  if (auto granted = plivor::app::context::CommandGrant::check(name, "settings", plivor::app::context::CallOrigin::local);
      !granted)
    return fail(granted.error());
  auto endpoint = lifecycle::store_endpoint(std::getenv("PLIVOR_STORE_ENDPOINT"));
  if (!endpoint) return fail(endpoint.error());

  plivor::runtime::Runtime runtime({2, 2});
  plivor::plugins::SupervisorServices services;
  services.events = plivor::plugins::PluginEventPublisher::create();
  auto started = plivor::plugins::start_config_and_supervisor(runtime.executor(), runtime.token(), data_dir,
                                                              plivor::dev::supervisor_options(data_dir), std::move(services));
  if (!started) return fail(started.error().message());
  // Moves the task handle out of started, so it may run only once; each return below calls it
  // exactly once. It waits for the shutdown to finish, because the runtime is destroyed when this
  // function returns.
  auto stop_plugins = [&] { runtime.spawn(started->supervisor->shutdown(std::move(started->tasks))).wait(); };
  // The store step gets a copy of the plugin tasks, since stop_plugins still needs the one in
  // started.
  auto client = lifecycle::open_store_step(runtime, {.data_dir = data_dir,
                                                     .endpoint = *endpoint,
                                                     .public_key = store_key_text(),
                                                     .config = started->config,
                                                     .supervisor = started->supervisor,
                                                     .plugin_tasks = started->tasks,
                                                     .seam = plivor::dev::seam_from_env()});
  if (!client) {
    stop_plugins();
    return fail(client.error());
  }
  // Counts the changes already printed. The forwarder raises it on a runtime thread while this
  // thread reads it, hence the atomic; the shared pointer keeps it valid for as long as the
  // callback exists.
  auto printed = std::make_shared<std::atomic<std::size_t>>(0);
  // A second subscription that prints nothing: it only tells how many changes were sent. Both
  // subscriptions must be taken before the command is dispatched, or changes would be missed.
  auto sent = plivor::store::subscribe_store_changes(**client);
  auto forwarder = runtime.spawn(commands::forward_store_changes(
      plivor::store::subscribe_store_changes(**client), [printed](std::string_view event, const ordered_json& payload) {
        plivor::dev::print_event(event, payload);
        ++*printed;
      }));

  auto state = std::make_shared<commands::AppState>();
  state->data_dir = data_dir;
  state->config = started->config;
  state->supervisor = started->supervisor;
  state->store = *client;
  // Events emitted directly by a command are printed at once on the calling thread and are not
  // added to the printed count, which covers the forwarded store changes only.
  state->emit = [](std::string_view event, const ordered_json& payload) { plivor::dev::print_event(event, payload); };
  state->emit_to = [](std::string_view label, std::string_view event,
                      const ordered_json& payload) -> std::expected<void, std::string> {
    plivor::dev::print_window_event(label, event, payload);
    // Reports success without any window being there, so a command that sends to a window carries
    // on as if delivery had worked.
    return {};
  };
  // The invocation below holds a plain pointer to this registry, so it has to stay alive until the
  // answer has arrived.
  plivor::app::host::StateRegistry registry;
  registry.manage(state);
  registry.manage(started->supervisor);
  commands::Dispatcher dispatcher({nullptr, runtime.executor(), {}, nullptr, &runtime});
  // The handlers must be bound before invoke(), which otherwise finds no command under the name.
  commands::bind_own_commands(dispatcher);
  // Shared with the answer callback, so the promise lives as long as either side needs it. The
  // callback may run only once, as a second set_value would throw.
  auto answered = std::make_shared<std::promise<commands::CommandResult>>();
  auto answer_future = answered->get_future();
  plivor::app::host::Invocation call{name, "settings", std::move(arguments), false, &registry,
                                     [answered](commands::CommandResult result) { answered->set_value(std::move(result)); }};
  // When the name is not bound no answer will come, so this returns before the wait on the future,
  // which would block forever.
  if (!dispatcher.invoke(call)) {
    stop_plugins();
    return fail("Command " + name + " not found");
  }
  auto answer = answer_future.get();
  // Every change sent before the answer is printed before it.
  std::size_t changes = 0;
  while (sent.try_recv()) ++changes;
  // Bounds the wait. With 3 changes sent and 1 printed, the loop sleeps in 5 ms steps until the
  // count reaches 3, or gives up after 10 seconds so that a change which is never forwarded cannot
  // hang the tool.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (*printed < changes && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The forwarder is stopped first, then the plugins, and only then is the answer examined, so a
  // failed command goes through the same cleanup as a successful one.
  forwarder.abort();
  stop_plugins();
  if (!answer) return fail(answer.error());
  std::printf("%s\n", plivor::json::to_compact(*answer).c_str());
  std::fflush(stdout);
  return 0;
}

// Three words are handled here; any other second argument is taken as the name of a store command,
// and the grant check or the dispatcher refuses it if it is unknown.
int run_store(std::span<const std::string_view> args) {
  if (args.size() < 2 || args.size() > 3) return plivor::dev::usage_error(store_command);
  const fs::path data_dir(args[0]);
  if (args[1] != "state" && args[1] != "receipts" && args[1] != "recover") {
    plivor::logging::install_default(std::make_shared<plivor::dev::StderrLog>());
    return run_store_command(data_dir, std::string(args[1]),
                             args.size() == 3 ? std::optional<std::string_view>(args[2]) : std::nullopt);
  }
  // The optional third argument belongs to store commands only, so "state {}" is a usage error.
  if (args.size() != 2) return plivor::dev::usage_error(store_command);
  plivor::logging::install_default(std::make_shared<plivor::dev::StderrLog>());
  if (args[1] == "recover") {
    // Works on the folder alone, without a runtime, endpoint or client. The result is an optional
    // inside an expected: a failure is an error, while an empty optional means there was nothing
    // to recover and prints null.
    auto recovered = store::recover_store_transaction(data_dir);
    if (!recovered) return fail(recovered.error().text());
    print({{"recovered", *recovered ? ordered_json(**recovered) : ordered_json(nullptr)}});
    return 0;
  }
  if (args[1] == "receipts") {
    auto receipts = store::read_store_receipts(data_dir);
    if (!receipts) return fail(receipts.error());
    // Written exactly as encoded, with no line break added, so the output can be compared byte for
    // byte with the encoder's.
    std::fputs(store::encode_store_receipts(*receipts).c_str(), stdout);
    return 0;
  }
  auto endpoint = lifecycle::store_endpoint(std::getenv("PLIVOR_STORE_ENDPOINT"));
  if (!endpoint) return fail(endpoint.error());
  plivor::runtime::Runtime runtime({.threads = 1, .blocking_threads = 1});
  // No configuration, supervisor or plugin tasks are given, so showing the state starts no
  // plugins.
  auto client = lifecycle::open_store_step(runtime, {.data_dir = data_dir,
                                                     .endpoint = *endpoint,
                                                     .public_key = store_key_text(),
                                                     .seam = plivor::dev::seam_from_env()});
  if (!client) return fail(client.error());
  store::StoreState state;
  {
    // The client guards its state with this mutex. The state is copied under the lock and printed
    // afterwards, so the lock is not held during output.
    std::lock_guard lock((*client)->state_mutex);
    state = (*client)->state;
  }
  // Without a listing, a fetch time or a tag, the matching values are null, but all five keys are
  // present.
  print({{"endpoint", (*client)->endpoint.serialize()},
         {"catalogState", std::string(plivor::json::enum_name(state.catalog_state))},
         {"generatedAt", state.listing ? ordered_json(state.listing->generated_at) : ordered_json(nullptr)},
         {"fetchedAt", state.fetched_at ? ordered_json(*state.fetched_at) : ordered_json(nullptr)},
         {"etag", optional_text(state.etag)}});
  return 0;
}

// The action and the exact argument count are tested together, so a known action with too few or
// too many arguments falls through to the usage error.
int run_store_archive(std::span<const std::string_view> args) {
  if (args.size() == 6 && args[0] == "prove") {
    auto proof = store::digest_plugin_archive({.archive = std::string(args[1]),
                                               .repository = std::string(store::repository_name(args[2])),
                                               .commit = std::string(args[3]),
                                               .listed_path = std::string(args[4]),
                                               .staging = std::string(args[5])});
    if (!proof) return fail(proof.error().message());
    print({{"treeOid", proof->tree}, {"manifestSha256", plivor::hash::sha256_hex(proof->manifest)}});
    return 0;
  }
  if (args.size() == 2 && args[0] == "tree") {
    const fs::path folder{std::string(args[1])};
    // Uses the per-file size limit from the archive limits, so a folder on disk is held to that
    // same bound.
    auto tree = store::folder_tree_id(folder, store::archive_limits.max_file_bytes);
    if (!tree) return fail(tree.error());
    // The digest is a separate pass over the folder, made only after the tree id succeeded; both
    // values must be available before anything is printed.
    auto digest = store::digest_plugin_folder(folder);
    if (!digest) return fail(digest.error());
    print({{"treeOid", *tree}, {"digest", *digest}});
    return 0;
  }
  return plivor::dev::usage_error(store_archive_command);
}

}  // namespace
