// plivor-dev locale <data folder> <code>: prints the catalog that code resolves to as one JSON
// object (keys in byte order), and each fallback warning on standard error as
// "WARN <message> <fields>".
#include <cstdio>
#include <string>

#include "core/i18n/locale.hpp"
#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"locale", "<data folder> <code>",
                                   "print the locale catalog of a language code; warnings on standard error", &run};

int run(std::span<const std::string_view> args) {
  if (args.size() != 2) return plivor::dev::usage_error(command);
  plivor::logging::ScopedCapture capture;
  const auto catalog = plivor::i18n::load_locale(std::filesystem::path(std::string(args[0])), args[1]);
  for (const auto& e : capture.events()) {
    const std::string fields = plivor::json::to_compact(e.fields);
    std::fprintf(stderr, "%s %s %s\n", std::string(plivor::logging::level_name(e.level)).c_str(), e.message.c_str(),
                 fields.c_str());
  }
  const std::string out = plivor::i18n::catalog_json(catalog);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(command);
