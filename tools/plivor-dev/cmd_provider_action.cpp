// plivor-dev provider-action <params JSON>: runs one provider.action as a plugin would send it,
// e.g. '{"kind":"media","action":"playPause"}' or '{"kind":"audio","action":"setVolume",
// "volumePercent":30}', through a provider hub of its own. Prints "ok", or the message the
// plugin would get ("media action failed: ...") on standard error with exit code 1; parameters
// the plugin protocol refuses give its text and exit code 2.
#include <cstdio>
#include <future>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/json/reader.hpp"
#include "core/providers/hub.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace providers = plivor::providers;
namespace plugins = plivor::plugins;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"provider-action", "<params JSON>",
                                   "run one media or audio provider.action through the providers and print its outcome",
                                   &run};

boost::asio::awaitable<void> act(std::shared_ptr<providers::ProviderHub> hub, plugins::ProviderAction action,
                                 std::promise<std::expected<void, std::string>>& done) {
  if (auto* media = std::get_if<plugins::MediaRequest>(&action)) {
    auto outcome = co_await hub->media_action(std::move(*media));
    done.set_value(outcome ? outcome : std::unexpected("media action failed: " + outcome.error()));
  } else {
    auto outcome = co_await hub->audio_action(std::get<plugins::AudioAction>(action));
    done.set_value(outcome ? outcome : std::unexpected("audio action failed: " + outcome.error()));
  }
}

int run(std::span<const std::string_view> args) {
  if (args.size() != 1) return plivor::dev::usage_error(command);
  auto params = plivor::json::parse(std::string(args[0]));
  if (!params) {
    std::fprintf(stderr, "%s\n", params.error().to_string().c_str());
    return 2;
  }
  auto action = plugins::handle_provider_action(nlohmann::json(*params));
  if (!action) {
    std::fprintf(stderr, "%s\n", action.error().c_str());
    return 2;
  }
  std::expected<void, std::string> outcome;
  {
    plivor::runtime::Runtime runtime({2, 2});
    auto hub = providers::ProviderHub::create(runtime, providers::make_provider_sources());
    std::promise<std::expected<void, std::string>> done;
    auto finished = done.get_future();
    auto task = runtime.spawn(act(hub, std::move(*action), done));
    outcome = finished.get();
    runtime.stop();
  }
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
