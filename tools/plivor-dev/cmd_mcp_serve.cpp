// plivor-dev mcp-serve <data folder> [--port N] [--store]: the MCP endpoint as the program runs it,
// without windows: the configuration owner, the plugin supervisor and the provider hub on the folder
// (its log in the folder's logs/), the shortcut service with its worker, every tool registration and
// the design_plugin prompt, the server on `mcp.port` or N (0: any free port). With --store the store
// client is opened as `plivor-dev store` opens it (PLIVOR_STORE_ENDPOINT, PLIVOR_DEV_STORE_KEY,
// PLIVOR_DEV_CONNECT_TO, PLIVOR_DEV_CA_FILE; no background refresh); without it there is none.
// Prints "listening http://127.0.0.1:<port>/mcp" once bound, or the start error on standard error
// and exits 1; SIGINT or SIGTERM ends it with 0.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/lifecycle/store_setup.hpp"
#include "core/i18n/locale.hpp"
#include "core/logging/init.hpp"
#include "core/mcp/start.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/providers/hub.hpp"
#include "core/providers/provider_sources.hpp"
#include "core/runtime/runtime.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace fs = std::filesystem;
namespace plugins = plivor::plugins;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "mcp-serve", "<data folder> [--port N] [--store]",
    "serve the MCP endpoint on 127.0.0.1 with the configuration, plugins and providers of a data folder "
    "(port from mcp.port, or N; 0 picks a free one), with the store client when --store is given",
    &run};

// At most five decimal digits, nothing else (no sign, no white space), up to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.size() > 5) return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int run(std::span<const std::string_view> args) {
  std::optional<std::uint16_t> port;
  bool with_store = false;
  if (args.empty()) return plivor::dev::usage_error(command);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--port" && !port && i + 1 < args.size()) {
      port = parse_port(args[++i]);
      if (!port) return plivor::dev::usage_error(command);
    } else if (args[i] == "--store" && !with_store) {
      with_store = true;
    } else {
      return plivor::dev::usage_error(command);
    }
  }
  std::optional<plivor::app::lifecycle::StoreEndpoint> store_endpoint;
  if (with_store) {
    auto endpoint = plivor::app::lifecycle::store_endpoint(std::getenv("PLIVOR_STORE_ENDPOINT"));
    if (!endpoint) {
      std::fprintf(stderr, "%s\n", endpoint.error().c_str());
      return 1;
    }
    store_endpoint = std::move(*endpoint);
  }
  // Signals are taken by this thread only: block them before any thread exists (the log's
  // writer is the first).
  const sigset_t stop_signals = plivor::dev::block_stop_signals();
  const fs::path data_dir = fs::absolute(fs::path(args[0]));
  auto log_guard = plivor::logging::init_logging(data_dir);
  if (!log_guard) {
    std::fprintf(stderr, "failed to initialise logging: %s\n", log_guard.error().message().c_str());
    return 1;
  }

  int code = 0;
  {
    plivor::runtime::Runtime runtime({2, 2});
    auto shortcuts = plivor::shortcuts::start_shortcut_service(data_dir);
    if (!shortcuts) {
      std::fprintf(stderr, "%s\n", shortcuts.error().c_str());
      return 1;
    }
    auto hub = plivor::providers::ProviderHub::create(runtime, plivor::providers::make_provider_sources());
    plugins::SupervisorServices services;
    services.providers = hub;
    services.load_locale = [](const fs::path& dir, std::string_view language) { return plivor::i18n::load_locale(dir, language); };
    auto started = plugins::start_config_and_supervisor(runtime.executor(), runtime.token(), data_dir,
                                                       plivor::dev::supervisor_options(data_dir), std::move(services));
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().message().c_str());
      return 1;
    }

    plivor::store::StoreClientHandle store_client;
    if (store_endpoint) {
      auto client = plivor::app::lifecycle::open_store_step(runtime, {.data_dir = data_dir,
                                                                      .endpoint = *store_endpoint,
                                                                      .public_key = plivor::dev::store_key_text(),
                                                                      .config = started->config,
                                                                      .supervisor = started->supervisor,
                                                                      .plugin_tasks = started->tasks,
                                                                      .seam = plivor::dev::seam_from_env()});
      if (!client) {
        std::fprintf(stderr, "%s\n", client.error().c_str());
        runtime.spawn(started->supervisor->shutdown(started->tasks)).wait();
        runtime.stop();
        return 1;
      }
      store_client = std::move(*client);
    }

    plivor::mcp::EndpointOptions endpoint_options;
    endpoint_options.port = port.value_or(started->config->current_config().mcp.port);
    // Without --store the store tools answer that the client is not available, as in a server
    // that was never given one. No bar window runs here: the capture channel is closed, so the
    // capture tools answer at once that the bar is not running instead of waiting out their deadline.
    auto server = plivor::mcp::McpServer::create(data_dir, started->config, hub, started->supervisor,
                                                 *shortcuts,
                                                 plivor::capture::make_capture_channel())
                      .with_store_client(store_client);
    auto endpoint = plivor::mcp::start_mcp_endpoint(runtime, std::move(server), std::move(endpoint_options));
    if (!endpoint) {
      std::fprintf(stderr, "%s\n", endpoint.error().text().c_str());
      code = 1;
    } else {
      std::printf("listening http://127.0.0.1:%u/mcp\n", static_cast<unsigned>((*endpoint)->local_endpoint().port()));
      std::fflush(stdout);
      int signal = 0;
      while (sigwait(&stop_signals, &signal) != 0) {
      }
    }
    // Plugins stop first; the runtime's stop then ends the server task and its sessions.
    endpoint = std::unexpected(plivor::mcp::McpStartError{});
    runtime.spawn(started->supervisor->shutdown(started->tasks)).wait();
    runtime.stop();
  }
  return code;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
