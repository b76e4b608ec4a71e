// A real Python plugin with a syntax error under the real supervisor: five launches, the
// backoff texts, then the give-up status and one log line that says so; a fixed file in its
// folder starts it again. A manual clock runs the 15 s of backoff at once.
#include <gtest/gtest.h>

#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view given_up = "plugin given up after repeated failures; it starts again when its folder changes";

class FailedPluginTest : public SupervisorTest {
 protected:
  // The supervisor stops while the clock it waits on still exists.
  ~FailedPluginTest() override { stop(); }

  void start_with_manual_clock() {
    SupervisorServices services;
    services.events = published_.publisher();
    services.clock = &clock;
    auto started =
        start_config_and_supervisor(runtime_.executor(), runtime_.token(), data_dir(), {}, std::move(services));
    ASSERT_TRUE(started) << started.error().message();
    started_ = std::move(*started);
  }
  int count(const std::string& id, const std::string& prefix) {
    int n = 0;
    for (const auto& line : lines(id)) n += line.starts_with(prefix);
    return n;
  }
  bool contains(const std::string& id, const std::string& text) {
    for (const auto& line : lines(id))
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  runtime::ManualClock clock;
};

TEST_F(FailedPluginTest, ASyntaxErrorEndsFailedAfterFiveLaunchesWithOneGiveUpLine) {
  add_plugin("broken", "broken");
  write_text(plugins_dir() / "broken" / "plugin.py", "import json\ndef main(:\n    pass\n");
  start_with_manual_clock();

  // While the loop waits out a backoff (as many backoff texts as launches), move time past it.
  const auto gave_up = [&] { return contains("broken", "consecutive failures, giving up"); };
  for (int i = 0; i < 20000 && !gave_up(); ++i) {
    if (count("broken", "failed: ") >= count("broken", "starting") && clock.sleepers() > 0) clock.advance(std::chrono::seconds(8));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(gave_up()) << ::testing::PrintToString(lines("broken"));
  ASSERT_TRUE(status_is("broken", PluginStatus::failed));

  const auto seen = lines("broken");
  EXPECT_EQ(count("broken", "starting"), 5) << ::testing::PrintToString(seen);
  EXPECT_EQ(count("broken", "running"), 0);
  std::vector<std::string> backoffs;
  for (const auto& line : seen)
    if (line.starts_with("failed: ")) backoffs.push_back(line.substr(line.rfind(" \u2014 ")));
  EXPECT_EQ(backoffs, (std::vector<std::string>{
                          " \u2014 restarting in 1s (1 of 5 consecutive failures)",
                          " \u2014 restarting in 2s (2 of 5 consecutive failures)",
                          " \u2014 restarting in 4s (3 of 5 consecutive failures)",
                          " \u2014 restarting in 8s (4 of 5 consecutive failures)",
                          " \u2014 5 consecutive failures, giving up until the plugin folder changes",
                      }));
  // The reason names what the plugin's own error output said.
  const auto error = status_of("broken")->error.value_or("");
  EXPECT_NE(error.find("SyntaxError"), std::string::npos) << error;

  const auto lines_given_up = capture_.find(runner_target, given_up);
  ASSERT_EQ(lines_given_up.size(), 1u);
  EXPECT_EQ(lines_given_up[0].level, logging::Level::error);
  EXPECT_EQ(lines_given_up[0].fields.value("plugin", ""), "broken");
  EXPECT_EQ(lines_given_up[0].fields.value("failures", 0), 5);
  EXPECT_NE(lines_given_up[0].fields.value("reason", "").find("SyntaxError"), std::string::npos);

  // Nothing runs it again until its folder changes; then it starts with a fresh count.
  fs::copy_file(source_dir() / "core" / "plugins" / "supervisor" / "tests" / "fixtures" / "plugin.py",
                plugins_dir() / "broken" / "plugin.py", fs::copy_options::overwrite_existing);
  // The watcher lets a change settle before it acts; time moves only until the new start.
  for (int i = 0; i < 20000 && count("broken", "starting") == 5; ++i) {
    if (clock.sleepers() > 0) clock.advance(std::chrono::milliseconds(600));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(status_is("broken", PluginStatus::running)) << ::testing::PrintToString(lines("broken"));
  EXPECT_EQ(capture_.find(runner_target, given_up).size(), 1u);
}

}  // namespace
}  // namespace plivor::plugins::testing
