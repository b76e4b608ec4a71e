// plivor-dev seed <built-in plugins folder> <data folder>: seeds the built-in plugins into the
// data folder as the program does at start (its log in the folder's logs/) and prints, per
// built-in plugin, its id, the case that applied (a to f) and the built-in and local
// fingerprints, the local one as "-" when there was no local copy.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/logging/init.hpp"
#include "core/plugins/supervisor/seed.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace fs = std::filesystem;
namespace plugins = plivor::plugins;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"seed", "<built-in plugins folder> <data folder>",
                                   "seed the built-in plugins and print each one's id, case (a to f) and fingerprints",
                                   &run};

int run(std::span<const std::string_view> args) {
  if (args.size() != 2) return plivor::dev::usage_error(command);
  const fs::path data_dir = fs::absolute(fs::path(args[1]));
  auto log_guard = plivor::logging::init_logging(data_dir);
  if (!log_guard) {
    std::fprintf(stderr, "failed to initialise logging: %s\n", log_guard.error().message().c_str());
    return 1;
  }
  auto decisions = plugins::seed_builtin_plugins(fs::absolute(fs::path(args[0])), data_dir);
  if (!decisions) {
    std::fprintf(stderr, "seeding stopped: %s\n", decisions.error().message().c_str());
    return 1;
  }
  for (const auto& d : *decisions) {
    const std::string local = d.local ? std::to_string(*d.local) : "-";
    std::printf("%s %c %llu %s\n", d.plugin_id.c_str(), plugins::seed_case_letter(d.seed_case),
                static_cast<unsigned long long>(d.builtin), local.c_str());
  }
  return 0;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
