#include "core/mcp/catalogue/plugin_types.hpp"

#include "core/mcp/catalogue/kit_types.hpp"
#include "core/schema/generator.hpp"

namespace plivor::mcp {

SchemaPtr any_value_output_schema() {
  static const SchemaPtr published = schema::publish(nlohmann::json{{"$schema", schema::draft_2020_12}});
  return published;
}

}  // namespace plivor::mcp

namespace plivor::json {

using namespace mcp;

const Record<PluginInfoOut>& RecordOf<PluginInfoOut>::record() {
  static const Record<PluginInfoOut> r =
      Record<PluginInfoOut>("PluginInfoOut")
          .required("id", &PluginInfoOut::id)
          .optional("name", &PluginInfoOut::name)
          .optional("version", &PluginInfoOut::version)
          .optional("description", &PluginInfoOut::description)
          .required("status", &PluginInfoOut::status)
          .optional("error", &PluginInfoOut::error,
                    {.description = "Failure reason when status is `failed`; while `starting`, what the\n"
                                    "start waits for (the managed Python runtime)."})
          .optional("tiles", &PluginInfoOut::tiles)
          .optional("dir", &PluginInfoOut::dir,
                    {.description = "Absolute plugin folder path (missing for a folder that failed to load)."})
          .required("dataDir", &PluginInfoOut::data_dir,
                    {.description = "Absolute writable data directory (`~/.plivor/data/<id>/`)."})
          .required("updateAvailable", &PluginInfoOut::update_available,
                    {.description = "True for a bundled plugin that was edited locally while a newer\n"
                                    "bundled version shipped: the replacement waits for a user decision.\n"
                                    "Always serialized: the derived schema lists it as required."})
          .required("hiddenTiles", &PluginInfoOut::hidden_tiles,
                    {.description = "Tile ids of this plugin the user hid (`pluginsHidden`): the plugin\n"
                                    "runs, but these tiles are off the bar until `plugin_set_visible`.\n"
                                    "Always present, including an empty list, as required by the output schema."})
          .describe("One known plugin: manifest data (when registered) plus lifecycle status.")
          .ignore_unknown();
  return r;
}

const Record<PluginLogsParams>& RecordOf<PluginLogsParams>::record() {
  static const Record<PluginLogsParams> r =
      Record<PluginLogsParams>("PluginLogsParams")
          .optional("id", &PluginLogsParams::id,
                    {.description = "Plugin id to read `logs/plugin-<id>.log`; omit for the core plivor log."})
          .optional("level", &PluginLogsParams::level,
                    {.description = "Minimum level: trace, debug, info, warn, or error."})
          .optional("limit", &PluginLogsParams::limit,
                    {.description = "Keep only the newest N entries (default 100).", .format = "uint"})
          .optional("contains", &PluginLogsParams::contains,
                    {.description = "Keep only entries whose raw JSONL line contains this substring."})
          .ignore_unknown();
  return r;
}

const Record<PluginLogEntry>& RecordOf<PluginLogEntry>::record() {
  static const Record<PluginLogEntry> r =
      Record<PluginLogEntry>("PluginLogEntry")
          .required("ts", &PluginLogEntry::ts, {.description = "Unix timestamp in milliseconds."})
          .required("level", &PluginLogEntry::level)
          .required("source", &PluginLogEntry::source,
                    {.description = "`log` (an app.log call), `stdout` (a non-RPC line), `stderr` (a\n"
                                    "traceback lands here), `core` (a request plivor rejected), or `shell`\n"
                                    "(the bar's report about the rendered markup)."})
          .required("message", &PluginLogEntry::message)
          .optional("fields", &PluginLogEntry::fields)
          .describe("One line of a plugin's JSONL log file.")
          .ignore_unknown();
  return r;
}

const Record<PluginLogsResult>& RecordOf<PluginLogsResult>::record() {
  static const Record<PluginLogsResult> r =
      Record<PluginLogsResult>("PluginLogsResult")
          .optional("pluginEntries", &PluginLogsResult::plugin_entries,
                    {.description = "Entries from `logs/plugin-<id>.log`; present when `id` was given."})
          .optional("coreEntries", &PluginLogsResult::core_entries,
                    {.description = "Entries from the core plivor log; with `id`, only the lines that name the plugin."})
          .required("skippedLines", &PluginLogsResult::skipped_lines,
                    {.description = "Lines that could not be parsed as log entries.", .format = "uint"})
          .ignore_unknown();
  return r;
}

const Record<PluginWriteFileParams>& RecordOf<PluginWriteFileParams>::record() {
  static const Record<PluginWriteFileParams> r =
      Record<PluginWriteFileParams>("PluginWriteFileParams")
          .required("id", &PluginWriteFileParams::id,
                    {.description = "Plugin id (`[a-z0-9-]`); its folder is created when missing."})
          .required("path", &PluginWriteFileParams::path,
                    {.description = "File path relative to the plugin folder, e.g. `plivor.json` or\n"
                                    "`plugin.py`. Parent directories are created; `..` and absolute paths\n"
                                    "are rejected."})
          .required("content", &PluginWriteFileParams::content, {.description = "Full new file content (UTF-8)."})
          .ignore_unknown();
  return r;
}

const Record<ReloadWarnings>& RecordOf<ReloadWarnings>::record() {
  static const Record<ReloadWarnings> r =
      Record<ReloadWarnings>("ReloadWarnings")
          .required("count", &ReloadWarnings::count,
                    {.description = "Number of distinct problems this start produced; 0 is a clean start.",
                     .format = "uint"})
          .required("messages", &ReloadWarnings::messages,
                    {.description = "The problems, each prefixed with its source (`shell:`, `core:`,\n"
                                    "`stderr:`), newest last; at most ten."})
          .describe("What went wrong during one (re)start, condensed so it cannot be missed.")
          .ignore_unknown();
  return r;
}

const Record<ReloadOutcomeOut>& RecordOf<ReloadOutcomeOut>::record() {
  static const Record<ReloadOutcomeOut> r =
      Record<ReloadOutcomeOut>("ReloadOutcomeOut")
          .required("status", &ReloadOutcomeOut::status,
                    {.description = "`running`, `failed`, `starting`, or `stopped`."})
          .optional("error", &ReloadOutcomeOut::error,
                    {.description = "Why it failed, when `status` is `failed`; while `starting`, what the\n"
                                    "start waits for (the managed Python runtime)."})
          .required("settled", &ReloadOutcomeOut::settled,
                    {.description = "`false` when the wait timed out before the plugin settled; `status` is\n"
                                    "then the last known level, not a final answer."})
          .required("hotReload", &ReloadOutcomeOut::hot_reload,
                    {.description = "`false` when the plugins folder is not being watched \u2014 then only an\n"
                                    "explicit plugin_reload picks changes up."})
          .required("tiles", &ReloadOutcomeOut::tiles, {.description = "Tile ids the plugin currently declares."})
          .required("logs", &ReloadOutcomeOut::logs,
                    {.description = "The newest log entries of this (re)start (up to 20)."})
          .required("warnings", &ReloadOutcomeOut::warnings,
                    {.description = "Every warning this start produced: markup the shell removed or\n"
                                    "flagged, requests the core rejected, the stderr cause of a crash.\n"
                                    "`count` 0 is a clean start."})
          .required("rendered", &ReloadOutcomeOut::rendered,
                    {.description = "Declared tiles whose tile rendered during this start. A declared\n"
                                    "tile missing here has not pushed a tile yet."})
          .optional("designReview", &ReloadOutcomeOut::design_review,
                    {.description = "Pending visual review with concrete tool calls for the declared tiles\n"
                                    "and the machine-checkable completion criteria under `done`. Only\n"
                                    "returned after a successful start; runtime success is not UI approval."})
          .describe("The real outcome of a plugin (re)start.")
          .ignore_unknown();
  return r;
}

const Record<PluginWriteResult>& RecordOf<PluginWriteResult>::record() {
  static const Record<PluginWriteResult> r =
      Record<PluginWriteResult>("PluginWriteResult")
          .required("path", &PluginWriteResult::path,
                    {.description = "Path of the written file relative to the plugin folder."})
          .required("bytesWritten", &PluginWriteResult::bytes_written, {.format = "uint"})
          .required("message", &PluginWriteResult::message)
          .optional("reload", &PluginWriteResult::reload,
                    {.description = "What the (re)start actually did. Absent when the write could not start\n"
                                    "anything yet \u2014 that is the normal answer for an entry script written\n"
                                    "before its manifest exists."})
          .ignore_unknown();
  return r;
}

const Record<PluginReloadResult>& RecordOf<PluginReloadResult>::record() {
  static const Record<PluginReloadResult> r = Record<PluginReloadResult>("PluginReloadResult")
                                                  .required("message", &PluginReloadResult::message)
                                                  .required("reload", &PluginReloadResult::reload)
                                                  .describe("Result of an explicit plugin restart.")
                                                  .ignore_unknown();
  return r;
}

const Record<PluginListResult>& RecordOf<PluginListResult>::record() {
  static const Record<PluginListResult> r = Record<PluginListResult>("PluginListResult")
                                                .required("plugins", &PluginListResult::plugins)
                                                .ignore_unknown();
  return r;
}

const Record<PluginReadResult>& RecordOf<PluginReadResult>::record() {
  static const Record<PluginReadResult> r =
      Record<PluginReadResult>("PluginReadResult")
          .required("dir", &PluginReadResult::dir, {.description = "Absolute plugin folder path."})
          .required("files", &PluginReadResult::files)
          .ignore_unknown();
  return r;
}

const Record<PluginCommandInfo>& RecordOf<PluginCommandInfo>::record() {
  static const Record<PluginCommandInfo> r = Record<PluginCommandInfo>("PluginCommandInfo")
                                                 .required("name", &PluginCommandInfo::name)
                                                 .required("description", &PluginCommandInfo::description)
                                                 .required("inputSchema", &PluginCommandInfo::input_schema)
                                                 .required("outputSchema", &PluginCommandInfo::output_schema)
                                                 .deny_unknown();
  return r;
}

const Record<CallParams>& RecordOf<CallParams>::record() {
  static const Record<CallParams> r =
      Record<CallParams>("CallParams")
          .required("id", &CallParams::id)
          .required("command", &CallParams::command)
          .required("arguments", &CallParams::arguments,
                    {.description = "JSON object matching the command's inputSchema. Reuse requestId after\n"
                                    "an ambiguous timeout if the plugin advertises idempotent writes.",
                     .schema = command_arguments_schema()})
          .ignore_unknown();
  return r;
}

const Record<CommandsResult>& RecordOf<CommandsResult>::record() {
  static const Record<CommandsResult> r =
      Record<CommandsResult>("CommandsResult").required("commands", &CommandsResult::commands).ignore_unknown();
  return r;
}

}  // namespace plivor::json
