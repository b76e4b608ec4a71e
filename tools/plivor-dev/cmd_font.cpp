// plivor-dev font ...: the installed-font inventory, the two font commands and the Google Fonts
// download, as the program runs them.
//
//   plivor-dev font inventory                 one "<family>\t<true|false>" line per family
//   plivor-dev font list [<args json>]        the font_list command's answer
//   plivor-dev font ensure <args json>...     ensure_google_font calls, all started together in
//                                             order; one answer line each
//   plivor-dev font provision <id>            the family's faces, downloaded unless cached
//
// Every action takes [--data-dir <dir>] (default $HOME/.plivor). Answers are compact JSON, or
// "error: <text>" with exit code 1. Log events go to standard error as
// "log <level> <target> <message> <fields json>". PLIVOR_DEV_CONNECT_TO (space-separated
// HOST:PORT:ADDR:PORT entries) and PLIVOR_DEV_CA_FILE point the downloads at a stand-in.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fonts/font_commands.hpp"
#include "app/fonts/google_font_download.hpp"
#include "core/fonts/font_options.hpp"
#include "core/fonts/system_font_inventory.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/json_line.hpp"
#include "core/logging/log.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace fs = std::filesystem;
namespace fonts = plivor::app::fonts;
namespace logging = plivor::logging;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "font",
    "inventory | list [<args json>] | ensure <args json>... | provision <id>  [--data-dir <dir>]",
    "list installed fonts, run font_list or ensure_google_font, or download one Google family", &run};

void print_answer(const fonts::CommandAnswer& answer) {
  if (answer) {
    std::printf("%s\n", plivor::json::to_compact(*answer).c_str());
  } else {
    std::printf("error: %s\n", answer.error().c_str());
  }
}

std::optional<nlohmann::json> parse_args(std::string_view text) {
  auto value = plivor::json::parse(text);
  if (!value) {
    std::printf("error: the arguments are not JSON: %s\n", value.error().to_string().c_str());
    return std::nullopt;
  }
  return std::move(*value);
}

int run(std::span<const std::string_view> args) {
  if (args.empty()) return plivor::dev::usage_error(command);
  const std::string_view action = args[0];
  std::vector<std::string_view> rest;
  const char* home = std::getenv("HOME");
  fs::path data_dir = fs::path(home != nullptr ? home : "") / ".plivor";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--data-dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return plivor::dev::usage_error(command);
      data_dir = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  logging::install_default(std::make_shared<plivor::dev::StderrLog>());

  if (action == "inventory" && rest.empty()) {
    for (const auto& entry : plivor::fonts::system_font_inventory()) {
      std::printf("%s\t%s\n", entry.family.c_str(), entry.monospaced ? "true" : "false");
    }
    return 0;
  }
  if (action == "provision" && rest.size() == 1) {
    const plivor::fonts::GoogleFont* font = plivor::fonts::find_google_font(rest[0]);
    if (font == nullptr) {
      std::printf("error: %.*s is not a catalog id\n", static_cast<int>(rest[0].size()), rest[0].data());
      return 1;
    }
    const auto faces = fonts::provision_google_font(plivor::fonts::google_font_cache_dir(data_dir), *font, plivor::dev::seam_from_env());
    if (!faces) {
      std::printf("error: %s\n", faces.error().text().c_str());
      return 1;
    }
    std::printf("%s\n", plivor::json::to_compact(fonts::to_json(*faces)).c_str());
    return 0;
  }
  if ((action == "list" && rest.size() <= 1) || (action == "ensure" && !rest.empty())) {
    std::vector<nlohmann::json> calls;
    for (const std::string_view text : rest.empty() ? std::vector<std::string_view>{"{}"} : rest) {
      auto parsed = parse_args(text);
      if (!parsed) return 1;
      calls.push_back(std::move(*parsed));
    }
    // One scheduler thread: the calls reach the provisioning lock in the order given.
    plivor::runtime::Runtime runtime({.threads = 1, .blocking_threads = 2});
    const fonts::FontCommandContext context{data_dir, &runtime, plivor::dev::seam_from_env()};
    std::vector<plivor::runtime::TaskHandle<fonts::CommandAnswer>> tasks;
    for (auto& call : calls) {
      tasks.push_back(runtime.spawn(action == "list" ? fonts::font_list_command(std::move(call), context)
                                                     : fonts::ensure_google_font_command(std::move(call), context)));
    }
    int code = 0;
    for (auto& task : tasks) {
      const fonts::CommandAnswer answer = task.wait();
      print_answer(answer);
      if (!answer) code = 1;
    }
    return code;
  }
  return plivor::dev::usage_error(command);
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
