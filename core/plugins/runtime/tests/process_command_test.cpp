#include "core/plugins/runtime/process_command.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/logging/capture.hpp"
#include "core/plugins/runtime/tests/runtime_support.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace plivor::plugins::testing;

// A file that does not exist reads as an empty string, which is how the tests see that uv was not
// called.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProcessCommand, PathListsVenvsAndPythonpath) {
  // Empty parts are kept, so "/a::/b:" gives four entries and an empty list gives one. Joining
  // refuses an entry that holds a colon, since it would be read back as two.
  EXPECT_EQ(split_path_list(""), std::vector<std::string>{""});
  EXPECT_EQ(split_path_list("/a::/b:"), (std::vector<std::string>{"/a", "", "/b", ""}));
  EXPECT_EQ(join_path_list({"/a", "/b"}).value(), "/a:/b");
  EXPECT_FALSE(join_path_list({"/a:b"}));

  TempDir dir;
  fs::create_directories(dir.path() / "env" / "bin");
  fs::create_directories(dir.path() / "bare" / "bin");
  // Empty files are enough, as the check looks at where files are and not at what they hold. The
  // two folders differ just in pyvenv.cfg, which marks env as a virtual environment.
  for (auto f : {"env/bin/python3", "env/pyvenv.cfg", "bare/bin/python3"}) std::ofstream(dir.path() / f) << "";
  auto venv = venv_of_interpreter(dir.path() / "env" / "bin" / "python3");
  ASSERT_TRUE(venv);
  EXPECT_EQ(venv->first, dir.path() / "env" / "bin");
  EXPECT_EQ(venv->second, dir.path() / "env");
  EXPECT_FALSE(venv_of_interpreter(dir.path() / "bare" / "bin" / "python3"));     // no pyvenv.cfg
  EXPECT_FALSE(venv_of_interpreter(dir.path() / "env" / "bin" / "missing"));      // no such file
  EXPECT_FALSE(venv_of_interpreter("env/bin/python3"));                           // not absolute
  EXPECT_FALSE(venv_of_interpreter("python3"));

  // An unset and an empty PYTHONPATH both give the SDK path alone. Empty host entries are dropped,
  // so "/x::" adds just /x, and the SDK stays in front of the host's own entries.
  const std::pair<std::optional<std::string>, std::string> host_paths[] = {
      {std::nullopt, "/sdk"}, {"", "/sdk"}, {"/x:/y", "/sdk:/x:/y"}, {"/x::", "/sdk:/x"}};
  for (const auto& [host, expected] : host_paths) {
    ScopedEnv env("PYTHONPATH", host);
    EXPECT_EQ(join_pythonpath("/sdk"), expected);
  }
  logging::ScopedCapture capture;
  ScopedEnv env("PYTHONPATH", std::nullopt);
  // This SDK path holds a colon and cannot be joined, so it is returned unchanged with one warning
  // instead of failing the launch.
  EXPECT_EQ(join_pythonpath("/odd:sdk"), "/odd:sdk");
  EXPECT_EQ(capture.find(std::string(runner_target), "cannot join PYTHONPATH entries; using only the SDK path").size(), 1u);
}

TEST(ProcessCommand, InlineMetadataOpenerMustMatchExactly) {
  // The opener has to fill its whole line, with one space after the hash and nothing before or
  // after; a carriage return at the end is tolerated. The last script puts a line of 1 MiB plus
  // one byte ahead of an opener that lacks its final letter, so a long line must neither fail the
  // read nor lead to a match.
  const std::pair<std::string, bool> scripts[] = {
      {"# /// script\n# ///\n", true},
      {"import x\r\n# /// script\r\n", true},
      {"print(1)\n# /// script", true},  // a last line without a line feed counts
      {"#  /// script\n", false},
      {"# /// script \n", false},
      {"  # /// script\n", false},
      {"", false},
      {std::string(1048577, '#') + "\n# /// scrip\n", false},
  };
  TempDir dir;
  for (const auto& [text, expected] : scripts) {
    // The unnamed stream is closed at the end of this statement, so the text is on disk before it
    // is read, and opening it again replaces the script of the case before.
    std::ofstream(dir.path() / "p.py", std::ios::binary) << text;
    EXPECT_EQ(script_has_inline_metadata(dir.path() / "p.py").value(), expected) << text.substr(0, 40);
  }
  auto missing = script_has_inline_metadata(dir.path() / "missing.py");
  ASSERT_FALSE(missing);
  EXPECT_EQ(launch_error_text(launch_error::Prepare{missing.error()}),
            "could not read the Python plugin entry: No such file or directory");
}

// An entry that is a FIFO or a device is refused at once instead of hanging preparation.
TEST(ProcessCommand, InlineMetadataReadRefusesWhatIsNotAFile) {
  TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and none comes here. The device is
  // reached through a link and never ends, so the check has to judge the link's target.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.py").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.py");
  for (const auto* name : {"fifo.py", "zero.py"}) {
    auto read = script_has_inline_metadata(dir.path() / name);
    ASSERT_FALSE(read) << name;
    EXPECT_TRUE(launch_error_text(launch_error::Prepare{read.error()})
                    .starts_with("could not read the Python plugin entry: not a regular file ("))
        << name;
  }
}

TEST(ProcessCommand, FindsUvAndWordsEveryLaunchError) {
  TempDir dir;
  fs::create_directories(dir.path() / "a" / "uv");  // a folder named uv does not count
  fs::create_directories(dir.path() / "b");
  std::ofstream(dir.path() / "b" / "uv") << "";
  {
    // The search has to pass over the empty entries and the folder named uv in a before it reaches
    // the file in b.
    ScopedEnv path("PATH", ":" + (dir.path() / "a").string() + "::" + (dir.path() / "b").string());
    EXPECT_EQ(find_uv_executable(std::nullopt).value(), dir.path() / "b" / "uv");
    // An override wins over PATH and is returned without a check that it exists, so a wrong one
    // shows up later, when uv is started.
    EXPECT_EQ(find_uv_executable(fs::path("/no/such/uv")).value(), fs::path("/no/such/uv"));
  }
  {
    ScopedEnv path("PATH", std::nullopt);
    EXPECT_FALSE(find_uv_executable(std::nullopt));
  }
  const std::pair<LaunchError, std::string> errors[] = {
      {launch_error::MissingRuntimeField{"entry"}, "manifest is missing the entry for its runtime"},
      {launch_error::Spawn{"node", "program not found"}, "failed to spawn node: program not found"},
      {launch_error::Prepare{prepare_error::Failed{"uv stdout pipe is missing"}},
       "Python environment preparation failed: uv stdout pipe is missing"},
      {launch_error::Prepare{prepare_error::JoinPaths{"bad"}}, "cannot prepend the Python environment to PATH: bad"},
  };
  for (const auto& [error, text] : errors) EXPECT_EQ(launch_error_text(error), text);
  EXPECT_TRUE(launch_error_text(launch_error::UvMissing{}).starts_with("uv executable not found in PATH (required for python plugins); install uv ("));
}

// A plugin folder with the fixtures, a temporary uv cache and a log of uv invocations.
class Preparation : public ::testing::Test {
 protected:
  // The manifest's runtime is left at its default, and tests that set just an entry rely on that
  // default leading to uv.
  void SetUp() override {
    plugin_dir_ = root_.path() / "plugins" / "clock";
    fs::create_directories(plugin_dir_);
    fs::copy_file(fixture("plugin.py"), plugin_dir_ / "plugin.py");
    fs::copy_file(fixture("inline.py"), plugin_dir_ / "inline.py");
    data_dir_ = root_.path() / "data" / "clock";
    fs::create_directories(data_dir_);
    manifest_.id = "clock";
  }

  // When error is set the launch failed and the other fields keep their defaults; otherwise they
  // describe the child while it was still running.
  struct Outcome {
    std::optional<std::string> error;
    int pid = -1;
    std::map<std::string, std::string> env;
    fs::path cwd;
    std::string exe;
    std::string initialize_answer;
  };

  // Runs one launch to its first answer and returns what was seen of the child. Each call opens a
  // new log writer, so an exception line remembered in one launch cannot turn up in the error text
  // of the next, though the log file itself keeps growing.
  Outcome prepare(SupervisorOptions options = {}) {
    // Filled in before the launch so that a uv installed on the host is not picked up from PATH.
    if (!options.uv_override) options.uv_override = uv_stand_in();
    PrepareInput input{plugin_dir_, data_dir_, &manifest_, options};
    auto log = open_plugin_log(root_.path() / "logs", "clock");
    return run_async([&]() -> asio::awaitable<Outcome> {
      Outcome out;
      auto child = co_await prepare_plugin_process(input, log);
      if (!child) {
        out.error = launch_error_text(child.error());
        co_return out;
      }
      out.pid = child->pid();
      auto in = child->take_stdin();
      auto stdout_pipe = child->take_stdout();
      // Messages are single lines, so the line feed ends the request, and the answer is likewise
      // read up to its own.
      const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n";
      co_await asio::async_write(*in, asio::buffer(request), asio::use_awaitable);
      asio::streambuf buf;
      // as_tuple turns a closed pipe into an error code instead of an exception, so a plugin that
      // dies early shows up as a wrong answer in the test's comparison.
      auto [ec, n] = co_await asio::async_read_until(*stdout_pipe, buf, '\n', asio::as_tuple(asio::use_awaitable));
      // The buffer may already hold bytes past the line feed, so n marks the end of the answer.
      out.initialize_answer = std::string(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + n);
      // Read once the plugin answered: by then a "uv run" has become the interpreter.
      out.env = proc_environ(out.pid);
      out.cwd = proc_cwd(out.pid);
      std::error_code e;
      out.exe = fs::read_symlink("/proc/" + std::to_string(out.pid) + "/exe", e).string();
      co_return out;  // releasing the child kills its group
    }());
  }

  std::string uv_calls() { return read_all(root_.path() / "uv.log"); }
  std::string plugin_log() { return read_all(root_.path() / "logs" / "plugin-clock.log"); }

  // Has to stay ahead of the ScopedEnv members: cache_ and calls_ use its path when they are
  // built, and since members are destroyed in reverse, the variables are restored before the
  // folder goes.
  TempDir root_;
  ScopedEnv cache_{"UV_CACHE_DIR", (root_.path() / "cache").string()};
  ScopedEnv calls_{"PLIVOR_UV_LOG", (root_.path() / "uv.log").string()};
  ScopedEnv no_cache_{"UV_NO_CACHE", std::nullopt};
  ScopedEnv fail_{"PLIVOR_UV_FAIL", std::nullopt};
  ScopedEnv flood_{"PLIVOR_UV_FLOOD", std::nullopt};
  ScopedEnv find_{"PLIVOR_UV_FIND", std::nullopt};
  fs::path plugin_dir_, data_dir_;
  PluginManifest manifest_;
};

// Compared byte for byte, so the spaces after colons and commas and the final line feed belong to
// the expected answer.
constexpr const char* initialize_answer = R"({"jsonrpc": "2.0", "id": 1, "result": {"commands": []}})" "\n";

TEST_F(Preparation, ExecRunsTheCommandInThePluginFolder) {
  manifest_.runtime = PluginRuntime::exec;
  manifest_.command = {"python3", "plugin.py"};
  // The SDK and tools folders are passed although an exec plugin has no use for them, so the
  // missing UV_PYTHON_INSTALL_DIR below is down to the runtime and not to an absent option.
  auto out = prepare({fs::path("/sdk"), std::nullopt, root_.path() / "tools"});
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_EQ(out.initialize_answer, initialize_answer);
  EXPECT_EQ(out.cwd, plugin_dir_);
  EXPECT_EQ(out.env["PLIVOR_PLUGIN_ID"], "clock");
  EXPECT_EQ(out.env["PLIVOR_PLUGIN_DIR"], plugin_dir_.string());
  EXPECT_EQ(out.env["PLIVOR_PLUGIN_DATA_DIR"], data_dir_.string());
  EXPECT_EQ(out.env.count("UV_PYTHON_INSTALL_DIR"), 0u);  // no Python additions for exec plugins
  EXPECT_EQ(uv_calls(), "");

  manifest_.command.clear();
  EXPECT_EQ(prepare().error, "manifest is missing the command for its runtime");
  manifest_.command = {"plivor-no-such-program"};
  EXPECT_EQ(prepare().error, "failed to spawn plivor-no-such-program: program not found");
}

TEST_F(Preparation, ScriptWithMetadataStartsItsEnvironmentsInterpreterDirectly) {
  manifest_.entry = "inline.py";
  auto out = prepare({fs::path("/sdk"), std::nullopt, root_.path() / "tools"});
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_EQ(out.initialize_answer, initialize_answer);
  // sync builds the environment and python find names its interpreter. That no run line follows
  // shows the plugin was started without uv as its parent command.
  EXPECT_EQ(uv_calls(), "sync --inexact --script inline.py\npython find --script inline.py\n");
  // The environment must lie in the fixture's own cache, and its bin folder must come first in
  // PATH so that programs the plugin starts are found there before the host's.
  const fs::path env = out.env["VIRTUAL_ENV"];
  ASSERT_FALSE(env.empty());
  EXPECT_TRUE(env.string().starts_with((root_.path() / "cache").string()));
  EXPECT_TRUE(out.env["PATH"].starts_with((env / "bin").string() + ":"));
  EXPECT_EQ(out.env["PYTHONPATH"], "/sdk");
  EXPECT_EQ(out.env["UV_PYTHON_INSTALL_DIR"], (root_.path() / "tools").string());
  EXPECT_EQ(out.cwd, plugin_dir_);
  // uv's progress lines are in the plugin log at level info from stderr.
  EXPECT_NE(plugin_log().find(R"("level":"info","source":"stderr","message":"Creating script environment at: )"),
            std::string::npos);
}

TEST_F(Preparation, OtherScriptsRunThroughUvRun) {
  struct Case {
    std::string entry;
    bool no_cache;
    bool find_system;
    std::string calls;
  };
  // Three ways lead to uv run: a script without metadata goes there at once, as does UV_NO_CACHE,
  // which counts even when set to an empty value. If python find answers with the system
  // interpreter, the run comes after sync and find, and that case alone logs the fallback warning.
  const Case cases[] = {
      {"plugin.py", false, false, "run --script plugin.py\n"},
      {"inline.py", true, false, "run --script inline.py\n"},
      {"inline.py", false, true, "sync --inexact --script inline.py\npython find --script inline.py\nrun --script inline.py\n"},
  };
  for (const auto& c : cases) {
    // The whole call log is compared, so calls from the case before must not remain in it.
    fs::remove(root_.path() / "uv.log");
    manifest_.entry = c.entry;
    std::optional<ScopedEnv> no_cache, find;
    if (c.no_cache) no_cache.emplace("UV_NO_CACHE", "");
    if (c.find_system) find.emplace("PLIVOR_UV_FIND", "find=system");
    logging::ScopedCapture capture;
    auto out = prepare({fs::path("/sdk"), std::nullopt, std::nullopt});
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.initialize_answer, initialize_answer) << c.entry;
    EXPECT_EQ(uv_calls(), c.calls);
    EXPECT_EQ(out.env["PYTHONPATH"], "/sdk");
    EXPECT_EQ(out.env.count("UV_PYTHON_INSTALL_DIR"), 0u);
    EXPECT_EQ(capture.find(std::string(runner_target), "no persistent script environment; falling back to uv run").size(),
              c.find_system ? 1u : 0u);
  }
  // The plugin log is shared by the three launches, so this looks for the notice anywhere in it
  // once they are done.
  EXPECT_NE(plugin_log().find("uv keeps no persistent script environment (uv no-cache?); starting through uv run --script "
                              "with a resident uv process"),
            std::string::npos);
}

TEST_F(Preparation, UvStepFailures) {
  manifest_.entry = "inline.py";
  struct Case {
    std::optional<std::string> fail, flood;
    std::optional<std::string> error;
  };
  // A failed sync puts uv's own error line in front of the exit code, while the failing find has
  // no such line and gives the bare code. The output limit of 16 KiB is 16384 bytes: that much
  // passes, and one byte more ends the launch. An empty error means the plugin started.
  const Case cases[] = {
      {"sync=other", std::nullopt,
       "Python environment preparation failed: error: No solution found when resolving script dependencies: \u2014 uv "
       "exited with exit code: 2; check the plugin dependencies and network, then restart it"},
      {"find=exit:3", std::nullopt,
       "Python environment preparation failed: uv exited with exit code: 3; check the plugin dependencies and network, "
       "then restart it"},
      {std::nullopt, "sync=stdout:16385", "could not prepare the Python environment with uv: uv output exceeded 16 KiB"},
      {std::nullopt, "sync=stdout:16384", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv fail("PLIVOR_UV_FAIL", c.fail);
    ScopedEnv flood("PLIVOR_UV_FLOOD", c.flood);
    auto out = prepare();
    EXPECT_EQ(out.error, c.error);
  }
  manifest_.entry.reset();
  ScopedEnv path("PATH", std::nullopt);
  PrepareInput input{plugin_dir_, data_dir_, &manifest_, {}};
  auto log = open_plugin_log(root_.path() / "logs", "clock");
  auto missing = run_async([&]() -> asio::awaitable<std::string> {
    auto r = co_await prepare_plugin_process(input, log);
    co_return r ? std::string("started") : launch_error_text(r.error());
  }());
  EXPECT_EQ(missing, "manifest is missing the entry for its runtime");  // checked before the uv lookup
}

// An entry that is a link out of the plugin folder is never read nor handed to uv.
TEST_F(Preparation, AnEntryLinkedOutOfTheFolderIsRefused) {
  // The link's target exists and has valid metadata, so following the link would work and leave a
  // sync line in the uv log. The empty log at the end therefore shows that the refusal came first.
  fs::create_directories(root_.path() / "elsewhere");
  fs::copy_file(fixture("inline.py"), root_.path() / "elsewhere" / "inline.py");
  fs::create_symlink(root_.path() / "elsewhere" / "inline.py", plugin_dir_ / "away.py");
  manifest_.runtime = PluginRuntime::python;
  manifest_.entry = "away.py";
  auto outcome = prepare();
  EXPECT_EQ(outcome.error, "entry file \"away.py\" does not exist in the plugin folder \u2014 write it with "
                           "plugin_write_file(path=\"away.py\") first, then plivor.json LAST");
  EXPECT_EQ(uv_calls(), "");
}

}  // namespace
}  // namespace plivor::plugins
