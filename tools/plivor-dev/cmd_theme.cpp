// plivor-dev theme ...: themes as the running program sees them, and the theme file store.
//
//   plivor-dev theme tokens <name> [--data-dir <dir>]     one "name: value" line per token
//   plivor-dev theme settings <name> [--data-dir <dir>]   the resolved settings as JSON
//   plivor-dev theme list [--data-dir <dir>]              every theme name
//   plivor-dev theme infos [--data-dir <dir>]             the theme list as JSON, for that folder's config.json
//   plivor-dev theme check <token> <value>                "ok", or the reason (exit code 1)
//   plivor-dev theme validate <file>                      "ok", or each strict message on a line (exit code 1)
//   plivor-dev theme import <file> [--overwrite] [--data-dir <dir>]   the installed theme's name
//   plivor-dev theme export <name> [--data-dir <dir>]     the complete document in canonical form
//   plivor-dev theme delete <name> [--data-dir <dir>]     removes a drop-in theme file
//   plivor-dev theme schema                               the JSON Schema of theme documents
//
// The data folder defaults to $HOME/.plivor. Store errors print "error: <text>" on standard error
// with exit code 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config_store.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"
#include "core/theme_store/strict_theme_document.hpp"
#include "core/theme_store/theme_file_store.hpp"
#include "core/theme_store/theme_list.hpp"
#include "core/themes/dropin_themes.hpp"
#include "core/themes/theme_schema.hpp"
#include "core/themes/token_documents.hpp"
#include "core/themes/token_validation.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace fs = std::filesystem;
namespace themes = plivor::themes;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "theme",
    "tokens|settings|export|delete <name> | import <file> [--overwrite] | list | infos | validate <file> | "
    "check <token> <value> | schema   (all but check take [--data-dir <dir>])",
    "show resolved themes, check tokens and documents, and import, export or delete theme files", &run};

struct Arguments {
  std::vector<std::string_view> positional;
  fs::path data_dir;
  bool overwrite = false;
};

// Operands with `--data-dir <dir>` (and, for import, `--overwrite`) anywhere; anything else is an
// operand, so a file may be named "--.json".
std::optional<Arguments> parse_arguments(std::span<const std::string_view> args, bool allow_overwrite) {
  Arguments out;
  std::optional<fs::path> dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data-dir") {
      if (dir || i + 1 == args.size() || args[i + 1].empty()) return std::nullopt;
      dir = fs::path(args[++i]);
    } else if (args[i] == "--overwrite" && allow_overwrite && !out.overwrite) {
      out.overwrite = true;
    } else {
      out.positional.push_back(args[i]);
    }
  }
  if (!dir) {
    const char* home = std::getenv("HOME");
    dir = fs::path(home != nullptr ? home : "") / ".plivor";
  }
  out.data_dir = std::move(*dir);
  return out;
}

void print_line(const std::string& text) { std::printf("%s\n", text.c_str()); }

int fail(const std::string& text) {
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 1;
}

int run_infos(const fs::path& data_dir) {
  plivor::config::PlivorConfig config = plivor::config::PlivorConfig::defaults();
  std::error_code ec;
  // Listing never creates config.json: a missing file reads as the defaults.
  if (fs::exists(plivor::config::config_file_path(data_dir), ec)) {
    auto loaded = plivor::config::load_config(data_dir);
    if (!loaded) return fail(loaded.error().message());
    config = std::move(*loaded);
  }
  std::fputs(plivor::json::to_file_text(themes::theme_infos_to_json(themes::list_theme_infos(data_dir, config))).c_str(),
             stdout);
  return 0;
}

int run_validate(const fs::path& file) {
  auto bytes = themes::detail::read_theme_file(file, themes::max_theme_file_bytes);
  if (!bytes) return fail(themes::detail::import_read_error(file, bytes.error()).text());
  if (!plivor::text::is_valid_utf8(*bytes)) {
    return fail(themes::ThemeIoError::io("read", file, "stream did not contain valid UTF-8").text());
  }
  auto doc = themes::parse_theme_document_strict(*bytes);
  if (doc) {
    print_line("ok");
    return 0;
  }
  for (const std::string& message : doc.error()) print_line(message);
  return 1;
}

int run_export(const fs::path& data_dir, std::string_view name) {
  // Held around loading and serialising, so a concurrent write is seen whole or not at all.
  const auto lock = themes::theme_io_lock();
  auto doc = themes::load_theme_document(data_dir, name);
  if (!doc) return fail(doc.error().text());
  auto text = themes::serialize_theme_document(*doc);
  if (!text) return fail(text.error().text());
  std::fputs(text->c_str(), stdout);
  return 0;
}

int run(std::span<const std::string_view> args) {
  if (args.empty()) return plivor::dev::usage_error(command);
  const std::string_view action = args[0];
  if (action == "check") {
    if (args.size() != 3) return plivor::dev::usage_error(command);
    if (auto reason = themes::validate_theme_token(args[1], args[2])) {
      std::printf("%.*s %s\n", static_cast<int>(args[1].size()), args[1].data(), reason->c_str());
      return 1;
    }
    print_line("ok");
    return 0;
  }
  const auto parsed = parse_arguments(args.subspan(1), action == "import");
  if (!parsed) return plivor::dev::usage_error(command);
  const auto& operands = parsed->positional;
  const fs::path& dir = parsed->data_dir;

  if (operands.empty()) {
    if (action == "list") {
      for (const std::string& name : themes::list_theme_names(dir)) print_line(name);
      return 0;
    }
    if (action == "infos") return run_infos(dir);
    if (action == "schema") {
      std::fputs(plivor::json::to_file_text(themes::theme_document_schema(themes::theme_contract())).c_str(), stdout);
      return 0;
    }
    return plivor::dev::usage_error(command);
  }
  if (operands.size() != 1) return plivor::dev::usage_error(command);
  const std::string_view operand = operands[0];
  if (action == "tokens") {
    for (const auto& [name, value] : themes::resolve_theme_tokens(dir, operand)) print_line(name + ": " + value);
    return 0;
  }
  if (action == "settings") {
    print_line(themes::resolve_theme_settings(dir, operand).dump(2));
    return 0;
  }
  if (action == "validate") return run_validate(fs::path(operand));
  if (action == "import") {
    auto name = themes::import_theme_file(dir, fs::path(operand), parsed->overwrite);
    if (!name) return fail(name.error().text());
    print_line(*name);
    return 0;
  }
  if (action == "export") return run_export(dir, operand);
  if (action == "delete") {
    auto deleted = themes::delete_dropin_theme(dir, operand);
    return deleted ? 0 : fail(deleted.error().text());
  }
  return plivor::dev::usage_error(command);
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
