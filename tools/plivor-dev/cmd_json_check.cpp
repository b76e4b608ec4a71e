// plivor-dev json-check <file>: reads a file with the strict reader and prints it compact, or the
// reader's exact error.
#include <cstdio>
#include <string>
#include <system_error>

#include "core/files/read_file.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"json-check", "<file>",
                                   "read a file with the strict JSON reader; print it compact or the exact error", &run};

// A document larger than this is not a document plivor reads.
constexpr std::size_t kMaxBytes = 256u * 1024 * 1024;

int run(std::span<const std::string_view> args) {
  if (args.size() != 1 || args[0].empty() || args[0] == "--help") return plivor::dev::usage_error(command);
  const std::string path(args[0]);
  auto text = plivor::files::read_file(path, kMaxBytes);
  if (!text) {
    std::fprintf(stderr, "plivor-dev json-check: cannot read %s: %s\n", path.c_str(), text.error().message().c_str());
    return 1;
  }
  auto value = plivor::json::parse(*text);
  if (!value) {
    std::fprintf(stderr, "%s\n", value.error().to_string().c_str());
    return 1;
  }
  const std::string out = plivor::json::to_compact(*value);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(command);
