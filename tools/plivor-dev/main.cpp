// plivor-dev: runs pieces of the core from the shell, without windows.
#include <cstdio>
#include <string_view>
#include <vector>

#include "tools/plivor-dev/command.hpp"

namespace {

void print_help() {
  std::printf("usage: plivor-dev <command> [arguments]\n\ncommands:\n");
  for (const auto& c : plivor::dev::commands()) {
    // The command's fields are sized text that may lack a terminator, so each is printed by
    // length; `%.*s` reads that length as an int, hence the casts.
    std::printf("  %.*s %.*s\n      %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                static_cast<int>(c.usage.size()), c.usage.data(), static_cast<int>(c.summary.size()),
                c.summary.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h" ||
      std::string_view(argv[1]) == "help") {
    print_help();
    // Asked-for help succeeds; a bare call prints the same text but exits 2, as an unknown command
    // does.
    return argc < 2 ? 2 : 0;
  }
  const std::string_view name = argv[1];
  for (const auto& c : plivor::dev::commands()) {
    if (c.name == name) {
      // With argc 2 the range is empty; the views point into argv.
      std::vector<std::string_view> args(argv + 2, argv + argc);
      return c.run(args);
    }
  }
  std::fprintf(stderr, "plivor-dev: unknown command `%s`; run `plivor-dev --help`\n", argv[1]);
  return 2;
}
