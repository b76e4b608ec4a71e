/*
 * Turns a plugin manifest into a running child process. An exec plugin starts from its command; a
 * Python plugin goes through uv. When the entry script carries inline metadata, two uv steps
 * prepare an environment and name its interpreter, which is then started directly; otherwise, or
 * when no such environment is found, the plugin starts through uv run. run_uv_prepare handles both
 * steps and writes uv's stderr to the plugin log. Failures travel as LaunchError values that
 * launch_error_text puts into words, while a cancellation during a uv step leaves as an exception.
 */
#include "core/plugins/runtime/process_command.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/files/read_file.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/manifest/strict_json.hpp"
#include "core/plugins/runtime/text_util.hpp"
#include "core/plugins/rpc/transport.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr char path_separator = ':';
constexpr std::string_view uv_io_context = "prepare the Python environment with uv";

// Unset gives nothing, and set but empty gives an empty string; the UV_NO_CACHE check relies on
// the difference.
std::optional<std::string> host_env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// An activity of a uv step that failed; carries the error text.
struct StepFailure {
  std::string error;
};

LaunchError io_error(std::string_view context, std::string error) {
  return launch_error::Prepare{prepare_error::Io{std::string(context), std::move(error)}};
}

// The working folder matters beyond the variables: the entry is passed on relative to the plugin
// folder, so uv and the interpreter find the script only from there.
void add_plugin_env(process::ProcessCommand& c, const PrepareInput& input, std::string_view plugin_id) {
  c.working_dir = input.plugin_dir;
  c.env.emplace_back("PLIVOR_PLUGIN_ID", std::string(plugin_id));
  c.env.emplace_back("PLIVOR_PLUGIN_DIR", input.plugin_dir.string());
  c.env.emplace_back("PLIVOR_PLUGIN_DATA_DIR", input.data_dir.string());
}

}  // namespace

std::string uv_missing_text() {
  return "uv executable not found in PATH (required for python plugins); install uv (https://pypi.org/project/uv/) "
         "or set SupervisorOptions::uv_override";
}

std::string launch_error_text(const LaunchError& error) {
  // No overload catches the rest, so a new LaunchError alternative does not compile until it gets
  // a text.
  struct Visitor {
    std::string operator()(const launch_error::UvMissing&) const { return uv_missing_text(); }
    std::string operator()(const launch_error::MissingRuntimeField& e) const {
      return "manifest is missing the " + e.field + " for its runtime";
    }
    std::string operator()(const launch_error::Spawn& e) const { return "failed to spawn " + e.program + ": " + e.error; }
    std::string operator()(const launch_error::EntryFile& e) const { return e.message; }
    std::string operator()(const launch_error::Prepare& e) const {
      if (auto* f = std::get_if<prepare_error::Failed>(&e.error)) return "Python environment preparation failed: " + f->text;
      if (auto* io = std::get_if<prepare_error::Io>(&e.error)) return "could not " + io->context + ": " + io->error;
      return "cannot prepend the Python environment to PATH: " + std::get<prepare_error::JoinPaths>(e.error).error;
    }
  };
  return std::visit(Visitor{}, error);
}

std::expected<fs::path, LaunchError> find_uv_executable(const std::optional<fs::path>& override_path) {
  // An override is returned without looking at the disk; a wrong path shows up only when the
  // command is spawned.
  if (override_path) return *override_path;
  // An empty PATH entry would mean the working folder: never look there.
  for (const std::string& entry : split_path_list(host_env("PATH").value_or(""))) {
    if (entry.empty()) continue;
    fs::path candidate = fs::path(entry) / "uv";
    if (is_file(candidate)) return candidate;
  }
  return std::unexpected(launch_error::UvMissing{});
}

std::optional<fs::path> locate_uv_at_startup(const fs::path& resource_dir, const fs::path& executable_dir) {
  // The first hit wins: the PLIVOR_UV variable, taken unchecked if not empty, then the tools
  // folder under the resources, then the executable's own folder. An empty result handed to
  // find_uv_executable leads to the PATH search.
  if (auto v = host_env("PLIVOR_UV"); v && !v->empty()) return fs::path(*v);
  if (is_file(resource_dir / "tools" / "uv")) return resource_dir / "tools" / "uv";
  if (is_file(executable_dir / "uv")) return executable_dir / "uv";
  return std::nullopt;
}

// Empty entries are kept: "a::b" gives a, an empty string and b, and an empty value gives one
// empty entry. The callers here filter them out.
std::vector<std::string> split_path_list(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = value.find(path_separator, start);
    if (end == std::string_view::npos) {
      out.emplace_back(value.substr(start));
      return out;
    }
    out.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
}

std::expected<std::string, std::string> join_path_list(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The list format has no way to escape a colon: an entry /opt/a:b would be read back as /opt/a
    // and b.
    if (entries[i].find(path_separator) != std::string::npos)
      return std::unexpected(std::string("path segment contains separator `:`"));
    if (i) out.push_back(path_separator);
    out += entries[i];
  }
  return out;
}

std::optional<std::pair<fs::path, fs::path>> venv_of_interpreter(const fs::path& interpreter) {
  if (!interpreter.has_parent_path()) return std::nullopt;
  const fs::path scripts = interpreter.parent_path();
  if (!interpreter.is_absolute() || !is_file(interpreter)) return std::nullopt;
  if (!scripts.has_parent_path() || scripts.parent_path() == scripts) return std::nullopt;
  const fs::path root = scripts.parent_path();
  if (!is_file(root / "pyvenv.cfg")) return std::nullopt;
  return std::pair{scripts, root};
}

std::string join_pythonpath(const fs::path& sdk) {
  // Python searches PYTHONPATH in order, so the SDK in front wins over a host module of the same
  // name.
  std::vector<std::string> entries{sdk.string()};
  if (auto host = host_env("PYTHONPATH")) {
    // Empty entries would put the working folder on the import path; they are left out.
    for (auto& e : split_path_list(*host))
      if (!e.empty()) entries.push_back(std::move(e));
  }
  auto joined = join_path_list(entries);
  if (joined) return *joined;
  log::warn(runner_target, "cannot join PYTHONPATH entries; using only the SDK path", {{"error", joined.error()}});
  return sdk.string();
}

std::expected<bool, PrepareError> script_has_inline_metadata(const fs::path& script) {
  // The entry is the plugin's file: a FIFO or a device there must not hang or flood preparation.
  auto file = files::open_regular_file(script);
  if (!file) return std::unexpected(prepare_error::Io{"read the Python plugin entry", file.error().message()});
  // The file is read in blocks but compared by line; line and oversized live outside the read
  // loop, so a marker cut in two by a block border is still found.
  std::vector<char> buffer(read_buffer_bytes);
  std::string line;
  bool oversized = false;
  // The marker must be the whole line, with one trailing carriage return allowed so that files
  // with CRLF line ends match; an indented or extended marker does not.
  auto matches = [&] {
    if (oversized) return false;
    std::string_view l(line);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l == "# /// script";
  };
  for (;;) {
    const ssize_t got = ::read(file->fd(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return std::unexpected(prepare_error::Io{"read Python script metadata",
                                               std::error_code(errno, std::system_category()).message()});
    }
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        if (matches()) return true;
        line.clear();
        oversized = false;
      } else if (line.size() < max_line_bytes) {
        line.push_back(buffer[i]);
      } else {
        oversized = true;  // longer than the cap: skipped, never compared
      }
    }
  }
  // The last line may have no line feed, in which case the loop has not compared it yet. An empty
  // file gives false.
  return !line.empty() && matches();
}

// Both uv steps are built here, so they run with the same folder and variables, and the find step
// looks where the sync step worked.
process::ProcessCommand uv_prepare_command(const fs::path& uv, const PrepareInput& input, std::string_view plugin_id,
                                           std::vector<std::string> args) {
  process::ProcessCommand c;
  c.program = uv.string();
  c.args = std::move(args);
  add_plugin_env(c, input, plugin_id);
  if (input.options.python_install_dir)
    c.env.emplace_back("UV_PYTHON_INSTALL_DIR", input.options.python_install_dir->string());
  if (input.options.sdk_path) c.env.emplace_back("PYTHONPATH", join_pythonpath(*input.options.sdk_path));
  // With no input, uv cannot wait for an answer. The two output pipes are required by
  // run_uv_prepare, which refuses a child without them.
  c.stdin_mode = process::Stdio::null;
  c.stdout_mode = process::Stdio::pipe;
  c.stderr_mode = process::Stdio::pipe;
  return c;
}

process::ProcessCommand uv_run_script_command(const fs::path& uv, std::string_view entry) {
  process::ProcessCommand c;
  c.program = uv.string();
  c.args = {"run", "--script", std::string(entry)};
  return c;
}

asio::awaitable<std::expected<process::ChildProcess, LaunchError>> spawn_plugin_child(
    const process::ProcessCommand& command) {
  auto child = co_await process::ChildProcess::spawn(command);
  if (!child) co_return std::unexpected(launch_error::Spawn{detail::repair_utf8(command.program), child.error()});
  co_return std::move(*child);
}

// Runs one uv step and returns its stdout. Both pipes are read while the exit is awaited, since uv
// would block on a full pipe and not exit if one were left unread.
asio::awaitable<std::expected<std::string, LaunchError>> run_uv_prepare(const process::ProcessCommand& command,
                                                                        PluginLogWriter& log) {
  auto child = co_await spawn_plugin_child(command);
  if (!child) co_return std::unexpected(child.error());
  auto out_pipe = child->take_stdout();
  if (!out_pipe) co_return std::unexpected(launch_error::Prepare{prepare_error::Failed{"uv stdout pipe is missing"}});
  auto err_pipe = child->take_stderr();
  if (!err_pipe) co_return std::unexpected(launch_error::Prepare{prepare_error::Failed{"uv stderr pipe is missing"}});

  std::string captured;
  process::ExitStatus status;
  auto read_stdout = [&]() -> asio::awaitable<void> {
    std::vector<char> buffer(read_buffer_bytes);
    for (;;) {
      // One byte beyond the limit may be read, which tells output of exactly the limit from too
      // much. With the limit reached, room is 1, and a further byte triggers the failure below;
      // room never falls to 0, as a fuller buffer has already thrown.
      const std::size_t room = uv_stdout_limit + 1 - captured.size();
      auto [ec, n] = co_await out_pipe->async_read_some(asio::buffer(buffer.data(), std::min(room, buffer.size())),
                                                        asio::as_tuple(asio::use_awaitable));
      captured.append(buffer.data(), n);
      if (captured.size() > uv_stdout_limit) throw StepFailure{"uv output exceeded 16 KiB"};
      if (ec == asio::error::eof) co_return;
      if (ec) throw StepFailure{ec.message()};
    }
  };
  auto read_stderr = [&]() -> asio::awaitable<void> {
    LineReader reader(*err_pipe);
    for (;;) {
      LineRead r = co_await reader.read_line_capped();
      if (auto* line = std::get_if<line_read::Line>(&r)) {
        // The stderr source also makes the writer remember exception lines, which the exit text
        // below picks up.
        if (!trim_white_space(line->text).empty()) append_plugin_log_entry(log, "info", "stderr", line->text);
      } else if (std::holds_alternative<line_read::Oversized>(r)) {
        append_plugin_log_entry(log, "warn", "core", "uv stderr line exceeded the plugin log line limit and was discarded");
      } else if (std::holds_alternative<line_read::Eof>(r)) {
        co_return;
      } else {
        throw StepFailure{std::get<line_read::Error>(r).error.message()};
      }
    }
  };
  auto wait_exit = [&]() -> asio::awaitable<void> { status = co_await child->wait(); };

  std::optional<std::string> failure;
  std::exception_ptr thrown;
  try {
    // Completes when all three are done; the first exception cancels the others. The lambdas use
    // locals by reference, which stay alive because this coroutine waits here.
    co_await (read_stdout() && read_stderr() && wait_exit());
  } catch (const asio::multiple_exceptions& e) {
    thrown = e.first_exception();  // the others are the cancelled activities
  } catch (...) {
    thrown = std::current_exception();
  }
  // The group nests as ((stdout && stderr) && exit), so a stdout failure can come wrapped twice.
  // Each pass peels one layer: exchange empties thrown, and only another wrapper fills it again.
  // Exceptions of other types leave the function.
  while (thrown) {
    try {
      std::rethrow_exception(std::exchange(thrown, nullptr));
    } catch (const asio::multiple_exceptions& e) {
      thrown = e.first_exception();  // nested groups wrap once per level
    } catch (const StepFailure& f) {
      failure = f.error;
    } catch (const boost::system::system_error& e) {
      // An abort stands for cancellation and must reach the caller as one, not as a failed uv
      // step.
      if (e.code() == asio::error::operation_aborted) throw;
      failure = e.code().message();
    }
  }
  if (failure) co_return std::unexpected(io_error(uv_io_context, *failure));  // the child's release kills uv
  if (status.success()) co_return captured;
  // The text must begin with "uv exited with", because prefix_last_stderr_error adds the stderr
  // line only for the openings it knows.
  const std::string text = prefix_last_stderr_error(
      log, "uv exited with " + status.text() + "; check the plugin dependencies and network, then restart it");
  co_return std::unexpected(launch_error::Prepare{prepare_error::Failed{text}});
}

asio::awaitable<std::expected<process::ChildProcess, LaunchError>> prepare_plugin_process(const PrepareInput& input,
                                                                                          PluginLogWriter& log) {
  const PluginManifest& m = *input.manifest;
  process::ProcessCommand command;

  if (m.runtime == PluginRuntime::exec) {
    // Checked first, since front() and begin() + 1 need at least one element. A command of "./run"
    // and "-v" gives the program ./run with the argument -v.
    if (m.command.empty()) co_return std::unexpected(launch_error::MissingRuntimeField{"command"});
    command.program = m.command.front();
    command.args.assign(m.command.begin() + 1, m.command.end());
  } else {
    if (!m.entry) co_return std::unexpected(launch_error::MissingRuntimeField{"entry"});
    const std::string& entry = *m.entry;
    auto uv = find_uv_executable(input.options.uv_override);
    if (!uv) co_return std::unexpected(uv.error());
    // The entry is read here and handed to uv and the interpreter: never through a link that
    // leaves the plugin folder.
    if (auto why = check_entry_file(input.plugin_dir, m)) co_return std::unexpected(launch_error::EntryFile{*why});
    auto has_metadata = script_has_inline_metadata(input.plugin_dir / entry);
    if (!has_metadata) co_return std::unexpected(launch_error::Prepare{has_metadata.error()});

    bool direct = false;
    // Without inline metadata there is no script environment to prepare, and with UV_NO_CACHE set,
    // even to an empty value, the two steps are skipped; both cases go to uv run.
    if (*has_metadata && !host_env("UV_NO_CACHE")) {
      std::vector<std::string> sync_args{std::string("sync"), std::string("--inexact"), std::string("--script"), entry};
      std::vector<std::string> find_args{std::string("python"), std::string("find"), std::string("--script"), entry};
      const auto sync_command = uv_prepare_command(*uv, input, m.id, std::move(sync_args));
      const auto find_command = uv_prepare_command(*uv, input, m.id, std::move(find_args));
      // Sync creates or updates the environment and must finish before find asks for its
      // interpreter. Its stdout is not used, only its success.
      auto sync = co_await run_uv_prepare(sync_command, log);
      if (!sync) co_return std::unexpected(sync.error());
      auto found = co_await run_uv_prepare(find_command, log);
      if (!found) co_return std::unexpected(found.error());
      if (!detail::is_valid_utf8(*found))
        co_return std::unexpected(launch_error::Prepare{prepare_error::Failed{"uv returned a non-UTF-8 interpreter path"}});
      // uv ends the path with a line feed; left in place, no such file would be found and the
      // fallback would be taken.
      std::string interpreter = *found;
      while (!interpreter.empty() && (interpreter.back() == '\n' || interpreter.back() == '\r')) interpreter.pop_back();
      if (auto venv = venv_of_interpreter(interpreter)) {
        // The environment's own folder leads, so programs the plugin starts by name come from
        // there before the host's.
        std::vector<std::string> entries{venv->first.string()};
        for (auto& e : split_path_list(host_env("PATH").value_or("")))
          if (!e.empty()) entries.push_back(std::move(e));  // an empty entry would mean the working folder
        auto path = join_path_list(entries);
        if (!path) co_return std::unexpected(launch_error::Prepare{prepare_error::JoinPaths{path.error()}});
        command.program = interpreter;
        command.args.assign(1, entry);
        command.env.emplace_back("VIRTUAL_ENV", venv->second.string());
        command.env.emplace_back("PATH", *path);
        log::debug(runner_target, "Python script environment prepared; starting interpreter directly", {{"plugin", m.id}});
        direct = true;
      } else {
        append_plugin_log_entry(log, "warn", "core",
                                "uv keeps no persistent script environment (uv no-cache?); starting through uv run "
                                "--script with a resident uv process");
        log::warn(runner_target, "no persistent script environment; falling back to uv run",
                  {{"plugin", m.id}, {"interpreter", interpreter}});
      }
    }
    // This assignment replaces the whole command, so the variables shared by both ways of starting
    // are added after it.
    if (!direct) command = uv_run_script_command(*uv, entry);
    if (input.options.sdk_path) command.env.emplace_back("PYTHONPATH", join_pythonpath(*input.options.sdk_path));
    if (input.options.python_install_dir)
      command.env.emplace_back("UV_PYTHON_INSTALL_DIR", input.options.python_install_dir->string());
  }

  // Shared by both runtimes: exec plugins get the same folder, plugin variables and pipes as
  // Python ones.
  add_plugin_env(command, input, m.id);
  command.stdin_mode = command.stdout_mode = command.stderr_mode = process::Stdio::pipe;
  auto child = co_await spawn_plugin_child(command);
  if (!child) co_return std::unexpected(child.error());
  co_return std::move(*child);
}

}  // namespace plivor::plugins
