// plivor-dev theme ...: the resolved tokens and settings of a theme, the theme names, and the
// check of one design token, as the running program sees them.
//
//   plivor-dev theme tokens <name> [--data-dir <dir>]     one "name: value" line per token
//   plivor-dev theme settings <name> [--data-dir <dir>]   the resolved settings as JSON
//   plivor-dev theme list [--data-dir <dir>]              every theme name
//   plivor-dev theme check <token> <value>                "ok", or the reason (exit code 1)
//
// The data folder defaults to $HOME/.plivor.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/themes/dropin_themes.hpp"
#include "core/themes/token_validation.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "theme", "tokens|settings <name> [--data-dir <dir>] | list [--data-dir <dir>] | check <token> <value>",
    "print a theme's resolved tokens or settings, list themes, or validate one design token", &run};

std::optional<std::filesystem::path> data_dir(std::span<const std::string_view> rest) {
  if (rest.size() == 2 && rest[0] == "--data-dir" && !rest[1].empty()) return std::filesystem::path(rest[1]);
  if (!rest.empty()) return std::nullopt;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".plivor";
}

void print_line(const std::string& text) { std::printf("%s\n", text.c_str()); }

int run(std::span<const std::string_view> args) {
  if (args.empty()) return plivor::dev::usage_error(command);
  const std::string_view action = args[0];
  if (action == "check") {
    if (args.size() != 3) return plivor::dev::usage_error(command);
    if (auto reason = plivor::themes::validate_theme_token(args[1], args[2])) {
      std::printf("%.*s %s\n", static_cast<int>(args[1].size()), args[1].data(), reason->c_str());
      return 1;
    }
    print_line("ok");
    return 0;
  }
  if (action == "list") {
    const auto dir = data_dir(args.subspan(1));
    if (!dir) return plivor::dev::usage_error(command);
    for (const std::string& name : plivor::themes::list_theme_names(*dir)) print_line(name);
    return 0;
  }
  if ((action == "tokens" || action == "settings") && args.size() >= 2) {
    const auto dir = data_dir(args.subspan(2));
    if (!dir) return plivor::dev::usage_error(command);
    if (action == "tokens") {
      for (const auto& [name, value] : plivor::themes::resolve_theme_tokens(*dir, args[1])) print_line(name + ": " + value);
    } else {
      print_line(plivor::themes::resolve_theme_settings(*dir, args[1]).dump(2));
    }
    return 0;
  }
  return plivor::dev::usage_error(command);
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
