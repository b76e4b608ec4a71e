// plivor-dev config, config-set, config-schema: the configuration from the shell.
#include <cstdio>
#include <string>

#include "core/config/config_json.hpp"
#include "core/config/config_update.hpp"
#include "core/config/config_schema.hpp"
#include "core/config/config_store.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

using namespace plivor;

// Three shell commands over the configuration: one loads a data folder's config and prints it, one
// changes a single value and prints the result, and one prints the schema and needs no folder.
// Each handler checks its argument count before anything else. Failures go through one helper that
// writes to stderr and yields exit code 1, so stdout carries just the JSON.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// Declared ahead because each command object holds its handler's address while the handler passes
// that object to usage_error.
int run_config(std::span<const std::string_view> args);
int run_config_set(std::span<const std::string_view> args);
int run_config_schema(std::span<const std::string_view> args);

const dev::Command config_command{"config", "<data folder>",
                                  "load config.json (writing the defaults when missing) and print its file form",
                                  &run_config};
const dev::Command config_set_command{"config-set", "<data folder> <dotted path> <json value>",
                                      "set one value by dotted path, save it and print the file form", &run_config_set};
const dev::Command config_schema_command{"config-schema", "", "print the JSON Schema of config.json",
                                         &run_config_schema};

PLIVOR_DEV_COMMAND(config_command);
PLIVOR_DEV_COMMAND(config_set_command);
PLIVOR_DEV_COMMAND(config_schema_command);

int run_config(std::span<const std::string_view> args) {
  if (args.size() != 1) return dev::usage_error(config_command);
  auto loaded = config::load_config(std::string(args[0]));
  if (!loaded) return fail(loaded.error().message());
  std::fputs(config::config_file_text(*loaded).c_str(), stdout);
  return 0;
}

int run_config_set(std::span<const std::string_view> args) {
  if (args.size() != 3) return dev::usage_error(config_set_command);
  const std::filesystem::path data_dir{std::string(args[0])};
  auto value = json::parse(args[2]);
  // The argument must be JSON, so a string needs its own quotes inside the shell's: '"top"'
  // parses, a bare top ends here before the data folder is used.
  if (!value) return fail("invalid JSON value: " + value.error().to_string());
  auto watcher = config::ConfigWatcher::spawn(data_dir);
  if (!watcher) return fail(watcher.error().message());
  auto skipped = config::update_config_value(**watcher, data_dir, args[1], *value);
  if (!skipped) return fail(skipped.error());
  // Skipped entries are warnings: they go to stderr and the exit code stays 0.
  for (const auto& text : *skipped) std::fprintf(stderr, "skipped: %s\n", text.c_str());
  // Printed from the watcher rather than from the arguments, so the output is the configuration it
  // holds after the update.
  std::fputs(config::config_file_text((*watcher)->current_config()).c_str(), stdout);
  return 0;
}

int run_config_schema(std::span<const std::string_view> args) {
  if (!args.empty()) return dev::usage_error(config_schema_command);
  std::fputs(json::to_file_text(config::config_schema_document()).c_str(), stdout);
  return 0;
}

}  // namespace
