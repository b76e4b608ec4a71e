// plivor-dev website-icons <data folder>: one website icon run over the folder's pinned web pages,
// as the program starts one at start-up. Each event a window would receive is printed as
// "event <name> <compact payload>", then {"stored":[<file names>]}. Log events go to standard
// error. PLIVOR_DEV_CONNECT_TO (space-separated HOST:PORT:ADDR:PORT entries) and
// PLIVOR_DEV_CA_FILE point the requests at a stand-in.
#include <cstdio>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/icons/website_icons.hpp"
#include "core/config/config_store.hpp"
#include "core/json/writer.hpp"
#include "tools/plivor-dev/command.hpp"
#include "tools/plivor-dev/event_printer.hpp"

namespace {

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"website-icons", "<data folder>",
                                   "fetch the icons of the pinned web pages that have none, as a start does", &run};
PLIVOR_DEV_COMMAND(command);

int run(std::span<const std::string_view> args) {
  if (args.size() != 1 || args[0].empty()) return plivor::dev::usage_error(command);
  const std::filesystem::path data_dir{std::string(args[0])};
  plivor::logging::install_default(std::make_shared<plivor::dev::StderrLog>());
  auto config = plivor::config::load_config(data_dir);
  if (!config) {
    std::printf("error: %s\n", config.error().message().c_str());
    return 1;
  }
  const auto emit = [](std::string_view event) -> std::expected<void, std::string> {
    plivor::dev::print_event(event, nlohmann::ordered_json());
    return {};
  };
  const auto run = plivor::app::icons::run_website_icon_fetcher(
      plivor::config::icon_cache_dir(data_dir), plivor::app::icons::website_icon_pages(config->shortcuts.pinned), emit,
      plivor::dev::seam_from_env());
  nlohmann::ordered_json out;
  out["stored"] = run.stored;
  std::printf("%s\n", plivor::json::to_compact(out).c_str());
  return 0;
}

}  // namespace
