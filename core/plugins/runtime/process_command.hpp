// The process command of a plugin and its preparation: an `exec` plugin runs its manifest
// command; a `python` plugin is prepared through uv (route A: sync the script's environment,
// find its interpreter and start that directly, route B; route C: "uv run --script"). Every
// failure is one LaunchError text.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/process/child_process.hpp"

namespace plivor::plugins {

inline constexpr std::size_t uv_stdout_limit = 16384;

struct SupervisorOptions {
  std::optional<std::filesystem::path> sdk_path;
  std::optional<std::filesystem::path> uv_override;
  std::optional<std::filesystem::path> python_install_dir;
};

namespace prepare_error {
struct Failed {
  std::string text;
};
struct Io {
  std::string context;  // "read the Python plugin entry", ...
  std::string error;
};
struct JoinPaths {
  std::string error;
};
}  // namespace prepare_error
using PrepareError = std::variant<prepare_error::Failed, prepare_error::Io, prepare_error::JoinPaths>;

namespace launch_error {
struct UvMissing {};
struct MissingRuntimeField {
  std::string field;  // "entry" or "command"
};
struct Prepare {
  PrepareError error;
};
struct Spawn {
  std::string program;
  std::string error;
};
// The entry is no regular file inside the plugin folder (on the resolved path).
struct EntryFile {
  std::string message;
};
}  // namespace launch_error
using LaunchError = std::variant<launch_error::UvMissing, launch_error::MissingRuntimeField, launch_error::Prepare,
                                 launch_error::Spawn, launch_error::EntryFile>;

std::string launch_error_text(const LaunchError& error);
std::string uv_missing_text();

// What one preparation needs of the run.
struct PrepareInput {
  std::filesystem::path plugin_dir;
  std::filesystem::path data_dir;  // data root / "data" / id
  const PluginManifest* manifest = nullptr;
  SupervisorOptions options;
};

// The override unchanged; else the first "uv" file on the host's PATH (empty entries skipped).
std::expected<std::filesystem::path, LaunchError> find_uv_executable(
    const std::optional<std::filesystem::path>& override_path);
// Where start-up finds uv: PLIVOR_UV, else <resources>/tools/uv, else uv beside the executable.
std::optional<std::filesystem::path> locate_uv_at_startup(const std::filesystem::path& resource_dir,
                                                          const std::filesystem::path& executable_dir);

// Path lists of this platform (':'-separated). Splitting keeps empty entries; joining fails for
// an entry that holds the separator.
std::vector<std::string> split_path_list(std::string_view value);
std::expected<std::string, std::string> join_path_list(const std::vector<std::string>& entries);

// (scripts folder, environment root) when the interpreter lies in a virtual environment.
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> venv_of_interpreter(
    const std::filesystem::path& interpreter);
std::string join_pythonpath(const std::filesystem::path& sdk);

// True when one line of the script is exactly "# /// script".
std::expected<bool, PrepareError> script_has_inline_metadata(const std::filesystem::path& script);

process::ProcessCommand uv_prepare_command(const std::filesystem::path& uv, const PrepareInput& input,
                                           std::string_view plugin_id, std::vector<std::string> args);
process::ProcessCommand uv_run_script_command(const std::filesystem::path& uv, std::string_view entry);

boost::asio::awaitable<std::expected<std::string, LaunchError>> run_uv_prepare(const process::ProcessCommand& command,
                                                                               PluginLogWriter& log);
boost::asio::awaitable<std::expected<process::ChildProcess, LaunchError>> spawn_plugin_child(
    const process::ProcessCommand& command);

boost::asio::awaitable<std::expected<process::ChildProcess, LaunchError>> prepare_plugin_process(
    const PrepareInput& input, PluginLogWriter& log);

}  // namespace plivor::plugins
