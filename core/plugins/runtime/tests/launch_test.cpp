/*
 * Drives a plugin launch into three ends that come before its session and compares the returned
 * text. A case gets a fresh folder state and a RunContext on a manual clock. Two cases go through
 * launch_plugin_process; the third calls prepare_plugin_process and run_plugin_process itself so
 * it can change the child in between. A second callback to run_async moves the clock while the
 * launch is pending.
 */
#include "core/plugins/runtime/launch.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "core/plugins/runtime/tests/run_support.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace plivor::plugins::testing;

bool file_has(const fs::path& file, std::string_view text) {
  std::ifstream in(file);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  return all.find(text) != std::string::npos;
}

// The ways a launch ends before its session, each with its own text, and none leaves a process
// of the plugin behind.
TEST_F(RealPlugin, EachEarlyEndOfALaunchSaysWhy) {
  enum class Early { data_folder_blocked, preparation_hangs, pipe_missing };
  struct Case {
    Early early;
    std::string text;
  };
  const std::string id = "early";
  const fs::path data = root_.path() / "data";
  const Case cases[] = {
      {Early::data_folder_blocked, "cannot create the plugin data directory " + (data / id).string() + ": Not a directory"},
      {Early::preparation_hangs,
       "plugin preparation exceeded 60 seconds; check its dependencies and network, then restart the plugin"},
      {Early::pipe_missing, "plugin process is missing a stdio pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The blocked case leaves a regular file at data, so without this reset the next cases would
    // fail on the data folder as well.
    fs::remove_all(data);
    fs::remove_all(root_.path() / "plugins");
    fs::remove(root_.path() / "uv.log");
    const bool hangs = c.early == Early::preparation_hangs;
    RunContext context = make_context(id, hangs ? PluginRuntime::python : PluginRuntime::exec);
    runtime::ManualClock clock;
    context.clock = &clock;
    std::optional<ScopedEnv> slow;
    if (c.early == Early::data_folder_blocked) std::ofstream(data) << "a file where the data folder belongs";
    if (hangs) {
      slow.emplace("PLIVOR_UV_SLEEP", "sync=120");
      fs::copy_file(fixture("inline.py"), context.plugin_dir / "inline.py");
      context.manifest.entry = "inline.py";
    }
    const std::optional<std::string> ended = run_async(
        [&]() -> asio::awaitable<std::optional<std::string>> {
          // The sender stays for the whole launch: a closed channel would count as a Stop.
          auto ends = ControlChannel::make(co_await asio::this_coro::executor, control_channel_capacity);
          PluginLogWriter log = open_plugin_log(context.logs_dir(), id);
          if (c.early != Early::pipe_missing) {
            std::optional<std::string> r = co_await launch_plugin_process(context, ends.receiver, log);
            co_return r;
          }
          // This branch skips launch_plugin_process, so the data folder has to be made here.
          // Preparation succeeds; the missing stdin is noticed in run_plugin_process.
          fs::create_directories(context.data_dir());
          PrepareInput input{context.plugin_dir, context.data_dir(), &context.manifest, context.options};
          auto child = co_await prepare_plugin_process(input, log);
          if (!child) co_return "preparation failed: " + launch_error_text(child.error());
          child->take_stdin();  // dropped at once
          std::optional<std::string> r = co_await run_plugin_process(context, ends.receiver, log, std::move(*child));
          co_return r;
        }(),
        [&](auto& future) {
          if (!hangs) return;
          // The order matters: first uv must have begun its sync, then the launch must be asleep
          // on the clock. Advancing before the timer is set would put the deadline past the new
          // time, and future.wait() would wait on a limit that is never reached.
          ASSERT_TRUE(wait_until([&] { return file_has(root_.path() / "uv.log", "sync --inexact --script inline.py"); }));
          wait_until_sleeping(clock);
          clock.advance(preparation_limit);
          future.wait();
        });
    EXPECT_EQ(ended, c.text);
    EXPECT_EQ(processes_of(id), 0);
  }
}

}  // namespace
}  // namespace plivor::plugins
