// The reload report's pure parts by table, and the reload wait on a manual clock with a
// supervisor whose tables and broadcast the test drives.
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/mcp/plugin_reload.hpp"
#include "core/plugins/supervisor/tests/bare_supervisor.hpp"
#include "core/plugins/manifest/manifest.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using plugins::PluginStatus;

// The part before the colon must look like an exception's name, possibly dotted, and some text
// must follow. White space around the line is ignored, as in the KeyError case.
TEST(SplitErrorPrefix, PicksTheLastLineOfAnExceptionReport) {
  for (std::string_view yes : {"ValueError: bad value", "json.decoder.JSONDecodeError: Expecting value", "Error: x",
                               "error: x", "SystemExit: 2", "app.MyException: x", "  KeyError: 'b'  "}) {
    EXPECT_TRUE(split_error_prefix(yes)) << yes;
  }
  // A colon alone is not enough: the traceback heading and "ValueError:" have no message after it.
  // "ERROR" shows that case matters, and "my error" that the name may not contain a space.
  for (std::string_view no : {"Traceback (most recent call last):", "ValueError:", "ValueError:   ", "KeyboardInterrupt: x",
                              "ERROR: x", "Warning: x", "my error: x", ": x"}) {
    EXPECT_FALSE(split_error_prefix(no)) << no;
  }
}

// The arguments are in reading order, source before level, while the struct takes ts, level,
// source and message. Two strings swapped here would still compile.
PluginLogEntry entry(std::string source, std::string level, std::string message, std::uint64_t ts = 0) {
  return {ts, std::move(level), std::move(source), std::move(message), std::nullopt};
}

TEST(ReloadWarnings, ShellAndCoreOnceEachThenTheLastStderrException) {
  // The two equal core warnings become one. "WARN" is dropped because levels are compared exactly
  // here, and the plugin's own log entries never count. Of the stderr lines only the last that
  // reads as an exception is kept: "  done" comes later but has no such prefix, so KeyError wins
  // over ValueError.
  const auto w = condense_reload_warnings({
      entry("core", "warn", "rejected"), entry("core", "warn", "rejected"), entry("core", "info", "not a warning"),
      entry("shell", "WARN", "not exact"), entry("log", "error", "own log"), entry("stderr", "error", "ValueError: a"),
      entry("shell", "error", "markup"), entry("stderr", "error", "KeyError: 'b'"), entry("stderr", "error", "  done"),
  });
  EXPECT_EQ(w.count, 3u);
  EXPECT_EQ(w.messages, (std::vector<std::string>{"core: rejected", "shell: markup", "stderr: KeyError: 'b'"}));

  // 12 short warnings, a long one and an exception make 14. The list stops at 10 while count keeps
  // the full number, and the stderr line, which is added last, is among those cut.
  std::vector<PluginLogEntry> many;
  for (int i = 0; i < 12; ++i) many.push_back(entry("core", "warn", "w" + std::to_string(i)));
  many.push_back(entry("core", "warn", std::string(400, 'x')));
  many.push_back(entry("stderr", "error", "ValueError: late"));
  const auto cut = condense_reload_warnings(many);
  EXPECT_EQ(cut.count, 14u);
  ASSERT_EQ(cut.messages.size(), 10u);
  EXPECT_EQ(cut.messages.back(), "core: w9");

  // The prefix "core: " counts towards the length: 6 + 294 = 300, the longest message that stays
  // as it is.
  const std::string exact = "core: " + std::string(294, 'y');  // 300 characters
  const auto long_ones = condense_reload_warnings({entry("core", "warn", std::string(294, 'y'))});
  EXPECT_EQ(long_ones.messages[0], exact);
  // Length is counted in characters, not bytes: 6 + 200 leaves room for 94 of the two-byte
  // letters, and the ellipsis comes on top of the 300. A cut by bytes would keep fewer letters and
  // could split one in half.
  const auto wide = condense_reload_warnings({entry("core", "warn", std::string(200, 'a') + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xc3\xa9";
    return s;
  }())});
  std::string expected = "core: " + std::string(200, 'a');
  for (int i = 0; i < 94; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(wide.messages[0], expected + "\u2026");
}

// The name repeats the id, so only the id and the flyout flag tell two tiles apart in these tests.
plugins::PluginTileDef tile(std::string id, bool flyout = false) {
  plugins::PluginTileDef t;
  t.id = std::move(id);
  t.name = t.id;
  t.has_flyout = flyout;
  return t;
}

TEST(DesignReview, ChecksAndCallsPerTile) {
  const std::vector<plugins::PluginTileDef> tiles{tile("clock-face", true), tile("clock-date")};
  // A plugin that declares no tiles has nothing to look at and gets no review.
  EXPECT_FALSE(build_design_review("clock", {}, {}, {}));
  // rendered is given in another order than the declared tiles. The detail text keeps the order of
  // rendered, while the list of tiles follows the declaration.
  const auto all = build_design_review("clock", tiles, {}, {"clock-date", "clock-face"});
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)["done"][0], (json{{"criterion", "clean start: zero shell, core or stderr warnings in this start"},
                                     {"detail", "0 warnings"}, {"met", true}}));
  EXPECT_EQ((*all)["done"][1]["detail"], "rendered: clock-date, clock-face");
  // A tile with a flyout needs three calls in this order, since the flyout must be open before it
  // can be photographed. The tile without one gets the first call alone.
  EXPECT_EQ((*all)["tiles"][0],
            (json{{"tileId", "plugin:clock:clock-face"},
                  {"calls", {{{"tool", "bar_screenshot"}, {"arguments", {{"target", "plugin:clock:clock-face"}, {"scale", 3}}}},
                             {{"tool", "bar_ui_state"}, {"arguments", {{"action", "open_flyout"}, {"tileId", "plugin:clock:clock-face"}}}},
                             {{"tool", "bar_screenshot"}, {"arguments", {{"target", "flyout"}, {"scale", 2}}}}}}}));
  EXPECT_EQ((*all)["tiles"][1]["calls"].size(), 1u);
  EXPECT_EQ((*all)["logs"], (json{{"tool", "plugin_logs"}, {"arguments", {{"id", "clock"}}}}));
  EXPECT_EQ((*all)["read"], (json{{"tool", "ui_kit"}, {"arguments", {{"sections", {"bestPractices", "snippets"}}}}}));
  EXPECT_EQ((*all)["status"], "pending");
  EXPECT_TRUE(all->dump().starts_with("{\"done\""));

  // The number in the detail is the count of 13, although the list of messages is empty: the two
  // may differ, as the list is cut.
  const auto none = build_design_review("clock", tiles, {13, {}}, {});
  EXPECT_EQ((*none)["done"][0]["detail"], "13 warning(s) \u2014 see reload.warnings");
  EXPECT_EQ((*none)["done"][1],
            (json{{"criterion", "every declared tile rendered its tile in this start"},
                  {"detail", "rendered: []; missing: [clock-face, clock-date] \u2014 render from @app.on_ready"},
                  {"met", false}}));
}

// One object is changed step by step, so each expectation builds on the fields set before it.
TEST(ReloadStatusLine, EveryStatus) {
  // The tiles and the rendered ones hold the same ids in different order, and that still counts as
  // all rendered.
  ReloadOutcomeOut running;
  running.status = PluginStatus::running;
  running.settled = true;
  running.tiles = {"clock-face", "clock-date"};
  running.rendered = {"clock-date", "clock-face"};
  running.design_review = json::object();
  const std::string pending =
      "; visual review is still pending: photograph every surface with the calls in reload.designReview before "
      "reporting completion";
  EXPECT_EQ(reload_status_line("clock", running), "plugin \"clock\" is running \u2014 clean start (all 2 tile(s) rendered)" + pending);
  running.rendered = {"clock-date"};
  EXPECT_EQ(reload_status_line("clock", running),
            "plugin \"clock\" is running \u2014 clean start (tile(s) clock-face never rendered a tile in this start \u2014 "
            "render from @app.on_ready)" + pending);
  // Without a review the line says nothing about tiles, even though clock-face is still missing
  // from rendered.
  running.design_review.reset();
  EXPECT_EQ(reload_status_line("clock", running), "plugin \"clock\" is running \u2014 clean start");
  // Warnings replace the clean start wording. The number is the full count, followed by the
  // messages that were kept, joined by a bar.
  running.warnings = {13, {"core: a", "shell: b"}};
  EXPECT_EQ(reload_status_line("clock", running),
            "plugin \"clock\" is running with 13 warning(s) \u2014 fix them before the visual review: core: a | shell: b");

  ReloadOutcomeOut other;
  other.settled = true;
  other.status = PluginStatus::failed;
  EXPECT_EQ(reload_status_line("clock", other), "plugin \"clock\" failed to start: no reason reported");
  other.error = "boom";
  EXPECT_EQ(reload_status_line("clock", other), "plugin \"clock\" failed to start: boom");
  // error still holds "boom" here, but only the failed status prints it.
  other.status = PluginStatus::stopped;
  EXPECT_EQ(reload_status_line("clock", other), "plugin \"clock\" is stopped");
  other.status = PluginStatus::deactivated;
  EXPECT_EQ(reload_status_line("clock", other),
            "plugin \"clock\" is DEACTIVATED and was not started; the files are written and kept \u2014 call "
            "plugin_set_active(id=\"clock\", active=true) to run it again");
  const std::string starting =
      "plugin \"clock\" is still starting after 5s \u2014 a python plugin's FIRST run provisions its toolchain via uv "
      "and can take a minute; poll plugin_list or plugin_logs for the result";
  other.status = PluginStatus::starting;
  // While the plugin is starting only the stderr message is quoted, as a hint at the cause; the
  // core warning is left out.
  other.warnings = {2, {"core: x", "stderr: ValueError: bad"}};
  EXPECT_EQ(reload_status_line("clock", other), starting + "; stderr: ValueError: bad so far");
  // Not settled: the starting line, whatever the registry showed.
  other.warnings = {};
  other.status = PluginStatus::running;
  other.settled = false;
  EXPECT_EQ(reload_status_line("clock", other), starting);
}

// Runs the wait on a thread of its own while the test thread publishes events and moves the clock.
// Nothing in the wait passes time by itself: it sleeps on clock_ until drive advances it.
class ReloadWait : public ::testing::Test {
 protected:
  void SetUp() override {
    supervisor_ = plugins::testing::bare_supervisor(temp_.path(), &clock_);
    // Two tiles, face before date. The tests rely on that order to tell declared tiles from
    // rendered ones.
    json m{{"id", "clock"}, {"name", "Clock"}, {"version", "1"}, {"protocolVersion", 1}, {"runtime", "exec"},
           {"command", {"python3", "plugin.py"}}, {"tiles", {{{"id", "face"}, {"name", "f"}}, {{"id", "date"}, {"name", "d"}}}}};
    auto manifest = plugins::parse_manifest(m.dump(), "plivor.json");
    ASSERT_TRUE(manifest);
    plugins::testing::place_registered(*supervisor_, "clock", temp_.path() / "plugins/clock", *manifest);
    // The registry says running from the start. An outcome with another status must therefore have
    // taken it from an event.
    plugins::testing::place_status(*supervisor_, "clock", PluginStatus::running);
    thread_ = std::thread([this] { ctx_.run(); });
  }
  // The work guard has to be dropped before the join, because run() does not return while it is
  // held.
  void TearDown() override {
    work_.reset();
    thread_.join();
  }

  // The coroutine runs on the context's thread, and the future brings its outcome back to the test
  // thread.
  std::future<ReloadOutcomeOut> start(ReloadWatch watch) {
    return boost::asio::co_spawn(ctx_, wait_for_reload_outcome(server_, "clock", std::move(watch)), boost::asio::use_future);
  }
  void publish(plugins::PluginEvent event) { supervisor_->events().publish(std::move(event)); }
  void render(const std::string& tile) { publish(plugins::plugin_event::Ui{"clock", tile, "tile", "<p/>", std::nullopt}); }
  // Advances by `step` whenever the wait sleeps, until it has answered.
  ReloadOutcomeOut drive(std::future<ReloadOutcomeOut>& done, runtime::Clock::duration step, int* steps = nullptr) {
    for (int i = 0; i < 10000; ++i) {
      if (done.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) break;
      if (clock_.sleepers() > 0) {
        clock_.advance(step);
        if (steps) ++*steps;
      }
    }
    return done.get();
  }

  files::TempDir temp_{"h34-reload"};
  runtime::ManualClock clock_;
  std::shared_ptr<plugins::PluginSupervisor> supervisor_;
  // Only a placeholder without a supervisor: each test replaces it by with_supervisor before it
  // starts the wait.
  McpServer server_ = McpServer::create_with_routers(temp_.path(), nullptr, nullptr, nullptr, nullptr, {},
                                                     ToolRouter{}, PromptRouter{});
  boost::asio::io_context ctx_;
  // Declared after ctx_, whose executor it takes. It keeps run() from returning before the first
  // coroutine is spawned.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{ctx_.get_executor()};
  std::thread thread_;
};

McpServer with_supervisor(const fs::path& dir, std::shared_ptr<plugins::PluginSupervisor> s) {
  return McpServer::create_with_routers(dir, nullptr, nullptr, std::move(s), nullptr, {}, ToolRouter{},
                                        PromptRouter{});
}

TEST_F(ReloadWait, BothTilesRenderedThenTheSettlePause) {
  server_ = with_supervisor(temp_.path(), supervisor_);
  // The watch is opened before anything is published. The events sent between here and start are
  // still seen by the wait, which would miss them if the watch came later.
  auto watch = open_reload_watch(*supervisor_, "clock");
  fs::create_directories(temp_.path() / "logs");
  // The watch's start time divides the log: the entry with ts 1 belongs to an earlier run, so its
  // warning must not count, while an entry at exactly start_ms is included.
  std::ofstream(temp_.path() / "logs/plugin-clock.log")
      << "{\"ts\":1,\"level\":\"warn\",\"source\":\"core\",\"message\":\"an earlier run\"}\n"
      << "{\"ts\":" << watch.start_ms << ",\"level\":\"info\",\"source\":\"log\",\"message\":\"ready\"}\n";
  render("face");
  render("date");
  publish(plugins::plugin_event::Status{"clock", PluginStatus::running, std::nullopt});
  auto done = start(std::move(watch));
  int steps = 0;
  const auto out = drive(done, std::chrono::milliseconds(300), &steps);
  EXPECT_EQ(steps, 1);  // the settle pause alone
  EXPECT_TRUE(out.settled);
  EXPECT_EQ(out.status, PluginStatus::running);
  // face was published first, yet rendered comes back as date, face. tiles keeps the order of the
  // manifest.
  EXPECT_EQ(out.rendered, (std::vector<std::string>{"date", "face"}));
  EXPECT_EQ(out.tiles, (std::vector<std::string>{"face", "date"}));
  EXPECT_EQ(out.warnings.count, 0u);
  ASSERT_EQ(out.logs.size(), 1u);
  EXPECT_EQ(out.logs[0].message, "ready");
  EXPECT_TRUE(out.design_review);
}

TEST_F(ReloadWait, NoTileRenderedPollsTwoSecondsWithoutThePause) {
  server_ = with_supervisor(temp_.path(), supervisor_);
  auto watch = open_reload_watch(*supervisor_, "clock");
  publish(plugins::plugin_event::Status{"clock", PluginStatus::running, std::nullopt});
  auto done = start(std::move(watch));
  int steps = 0;
  const auto out = drive(done, std::chrono::milliseconds(50), &steps);
  // 40 steps of 50 ms are the two seconds of polling. A settle pause after them would have added
  // steps.
  EXPECT_EQ(steps, 40);
  EXPECT_TRUE(out.rendered.empty());
  ASSERT_TRUE(out.design_review);
  EXPECT_EQ((*out.design_review)["done"][1]["met"], false);
}

TEST_F(ReloadWait, NoSettledStatusWithinFiveSeconds) {
  server_ = with_supervisor(temp_.path(), supervisor_);
  auto watch = open_reload_watch(*supervisor_, "clock");
  // No status event follows this one, so the wait never settles and the single step of five
  // seconds uses up its time. The rendered tile is not reported in that case, and there is no
  // review.
  render("face");
  auto done = start(std::move(watch));
  const auto out = drive(done, std::chrono::seconds(5));
  EXPECT_FALSE(out.settled);
  EXPECT_EQ(out.status, PluginStatus::running);  // as the registry showed it
  EXPECT_TRUE(out.rendered.empty());
  EXPECT_FALSE(out.design_review);
  EXPECT_TRUE(reload_status_line("clock", out).starts_with("plugin \"clock\" is still starting after 5s"));
}

TEST_F(ReloadWait, AFailedStartCarriesTheStderrCause) {
  server_ = with_supervisor(temp_.path(), supervisor_);
  auto watch = open_reload_watch(*supervisor_, "clock");
  fs::create_directories(temp_.path() / "logs");
  // Both lines carry the start time and so belong to this run. The traceback heading does not read
  // as an exception, which leaves the ModuleNotFoundError line as the cause.
  std::ofstream(temp_.path() / "logs/plugin-clock.log")
      << "{\"ts\":" << watch.start_ms << ",\"level\":\"error\",\"source\":\"stderr\",\"message\":\"Traceback (most recent call last):\"}\n"
      << "{\"ts\":" << watch.start_ms
      << ",\"level\":\"error\",\"source\":\"stderr\",\"message\":\"ModuleNotFoundError: No module named 'requests'\"}\n";
  // The tile was rendered before the failure, but a failed start reports no rendered tiles.
  render("face");
  publish(plugins::plugin_event::Status{"clock", PluginStatus::failed, "exited with 1"});
  auto done = start(std::move(watch));
  const auto out = drive(done, std::chrono::seconds(1));
  // Status and error come from the published event; the registry still says running.
  EXPECT_EQ(out.status, PluginStatus::failed);
  EXPECT_EQ(out.error, "exited with 1");
  EXPECT_TRUE(out.rendered.empty());
  EXPECT_FALSE(out.design_review);
  ASSERT_FALSE(out.warnings.messages.empty());
  EXPECT_EQ(out.warnings.messages.back(), "stderr: ModuleNotFoundError: No module named 'requests'");
}

}  // namespace
}  // namespace plivor::mcp
