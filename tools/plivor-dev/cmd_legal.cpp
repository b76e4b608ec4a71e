// plivor-dev legal <data folder> status|accept [--language CODE]: prints the legal status as the
// settings window's legal page receives it; `accept` first records an acceptance of the current
// terms, as the page's accept button does. The tester's way through the terms gate.
#include <cstdio>
#include <string>

#include "core/legal/acceptance.hpp"
#include "core/legal/commands.hpp"
#include "core/json/writer.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"legal", "<data folder> status|accept [--language CODE]",
                                   "print the terms-of-use status; accept records an acceptance first", &run};

int run(std::span<const std::string_view> args) {
  if (args.size() != 2 && args.size() != 4) return plivor::dev::usage_error(command);
  if (args[0].empty() || (args[1] != "status" && args[1] != "accept")) return plivor::dev::usage_error(command);
  std::string language = "en";
  if (args.size() == 4) {
    if (args[2] != "--language" || args[3].empty()) return plivor::dev::usage_error(command);
    language = std::string(args[3]);
  }
  const std::filesystem::path data_dir{std::string(args[0])};
  nlohmann::ordered_json status;
  if (args[1] == "accept") {
    // No windows here: the announcement has no one to reach.
    auto answer = plivor::legal::legal_accept_command(
        data_dir, language, [](std::string_view, const nlohmann::ordered_json&) { return std::expected<void, std::string>(); });
    if (!answer) {
      std::fprintf(stderr, "plivor-dev legal: %s\n", answer.error().c_str());
      return 1;
    }
    status = std::move(*answer);
  } else {
    status = plivor::legal::legal_status_command(data_dir, language);
  }
  const std::string out = plivor::json::to_compact(status);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(command);
