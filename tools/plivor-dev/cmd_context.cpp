// plivor-dev context: shows what the program carries compiled in: the embedded front-end
// files, the page policy and the per-window command grant.
#include "app/context/app_context.hpp"
#include "command.hpp"

#include <cstdio>
#include <string>

namespace {

using namespace plivor::app::context;

// Prints one of three views of the same compiled-in context: the embedded files with their sizes,
// the policy header for the index page, or the commands one window may call. The first argument
// picks the view, and each branch also checks the argument count, so a known word with a wrong
// count falls through to the usage error.
int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "context", "assets | csp | grant <bar|overlay|settings|notifications>",
    "list the embedded front-end files, the page policy or a window's granted commands", &run};
PLIVOR_DEV_COMMAND(command);

int run(std::span<const std::string_view> args) {
  if (args.empty()) return plivor::dev::usage_error(command);
  const AppContext ctx = build_app_context(AssetSet(shell_assets()));
  if (args[0] == "assets" && args.size() == 1) {
    if (!ctx.assets.built()) std::printf("no front end embedded (shell/dist was missing at build time)\n");
    std::size_t stored = 0, decoded = 0;
    for (const auto& f : ctx.assets.list()) {
      std::printf("%8zu %8zu %s\n", f.stored.size(), f.decoded_size, std::string(f.path).c_str());
      stored += f.stored.size();
      decoded += f.decoded_size;
    }
    // Totals use the same column widths as the rows, stored bytes first and decoded second, so
    // they line up beneath them.
    std::printf("%8zu %8zu (%zu files, stored and decoded bytes)\n", stored, decoded, ctx.assets.list().size());
    return 0;
  }
  if (args[0] == "csp" && args.size() == 1) {
    std::printf("%s\n", csp_header(ctx.csp, ctx.assets.hashes_for_page("/index.html")).c_str());
    return 0;
  }
  if (args[0] == "grant" && args.size() == 2) {
    auto window = window_from_label(args[1]);
    if (!window) {
      std::fprintf(stderr, "plivor-dev context: unknown window `%s`\n", std::string(args[1]).c_str());
      return 1;
    }
    // App commands are listed before host operations, and an entry is printed when its window set
    // contains the requested one.
    for (const auto& table : {CommandGrant::app_commands(), CommandGrant::host_operations()})
      for (const auto& entry : table)
        if (has(entry.windows, *window)) std::printf("%s\n", std::string(entry.key).c_str());
    return 0;
  }
  return plivor::dev::usage_error(command);
}

}  // namespace
