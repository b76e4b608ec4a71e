// plivor-dev manifest <folder>: reads a plugin folder as the supervisor would and prints the
// validated manifest, or the error that keeps it from starting.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core/plugins/manifest/plugin_folder.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

// Declared ahead of its definition because the two refer to each other: `command` stores the
// address of `run`, and `run` passes `command` to `usage_error`.
int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "manifest", "<plugin folder>",
    "validate a plugin folder's plivor.json and icon; print the manifest, its diagnostics and the icon size", &run};

int run(std::span<const std::string_view> args) {
  if (args.size() != 1) return plivor::dev::usage_error(command);
  auto manifest = plivor::plugins::load_plugin_folder(std::string(args[0]));
  // A folder that fails to load leaves standard output empty: the error text goes to standard
  // error and the exit code is 1.
  if (!manifest) {
    std::fprintf(stderr, "%s\n", manifest.error().text().c_str());
    return 1;
  }
  // The ordered variant keeps insertion order, so the assignments below fix the order of the
  // printed keys.
  nlohmann::ordered_json out;
  out["id"] = manifest->id;
  out["name"] = manifest->name;
  out["version"] = manifest->version;
  // An absent optional leaves its key out altogether, as with `entry` and `settingsSchema` below;
  // only the icon length prints null instead.
  if (manifest->description) out["description"] = *manifest->description;
  out["protocolVersion"] = manifest->protocol_version;
  out["runtime"] = manifest->runtime == plivor::plugins::PluginRuntime::python ? "python" : "exec";
  if (manifest->entry) out["entry"] = *manifest->entry;
  out["command"] = manifest->command;
  out["tiles"] = plivor::plugins::tiles_to_json(manifest->tiles);
  if (manifest->settings_schema) out["settingsSchema"] = *manifest->settings_schema;
  out["diagnostics"] = manifest->diagnostics;
  // Counts the characters of the data URL text, not the bytes of the image. Both branches are
  // wrapped because the conditional needs one common type.
  out["iconDataUrlLength"] = manifest->icon_data_url ? nlohmann::ordered_json(manifest->icon_data_url->size())
                                                      : nlohmann::ordered_json(nullptr);
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(command);
