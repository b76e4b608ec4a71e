/*
 * Starts a ThemeFileWatcher on a temporary folder and checks which file changes lead to a
 * theme-changed event and which look it carries. The tests write files below themes, the watcher
 * lets them settle and calls emit, and the test polls the list that emit fills. The active name
 * and that list are shared with the watcher's callbacks, so both are used under the mutex.
 */
#include "app/commands/theme_watcher.hpp"

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/runtime.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::app::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Truncates first, so a reader can find the file empty for a moment.
void write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Beside the file, then renamed over it, as editors that save atomically do.
void write_by_rename(const fs::path& file, std::string_view text) {
  // The temporary file lies in the watched folder, so the rename stays on one file system and
  // replaces the target in one step.
  const auto temp = file.parent_path() / ".edit.tmp";
  write(temp, text);
  fs::rename(temp, file);
}

// One event cut down to what the tests compare; bar_bg is empty if the look has no --pv-bar-bg.
struct Sent {
  std::string theme_name;
  std::string bar_bg;
};

class ThemeWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs and tests apart.
    dir_ = fs::temp_directory_path() / ("plivor-theme-watch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ThemeFileWatcher::Services services;
    services.data_dir = dir_;
    // The name is asked for through a callback, which lets a test switch themes while the watcher
    // runs.
    services.active_theme = [this] {
      std::lock_guard lock(mutex_);
      return active_;
    };
    services.emit = [this](std::string_view event, const nlohmann::ordered_json& payload) -> PortResult {
      std::lock_guard lock(mutex_);
      if (event == "theme-changed")
        sent_.push_back({payload.at("themeName").get<std::string>(), payload.at("theme").value("--pv-bar-bg", "")});
      return {};
    };
    // The burst test needs its 20 writes to fall within this time, and its wait of 600 ms is
    // longer than two such periods.
    services.settle = 250ms;
    auto started = ThemeFileWatcher::start(runtime_.executor(), std::move(services), runtime_.token());
    ASSERT_TRUE(started.has_value()) << started.error();
    watcher_ = *started;
  }
  void TearDown() override {
    // The watcher stops before its folder goes. The pointer is null if SetUp failed early, since
    // TearDown runs even then.
    if (watcher_) watcher_->stop();
    fs::remove_all(dir_);
  }
  fs::path theme(std::string_view name) const { return dir_ / "themes" / (std::string(name) + ".json"); }
  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Polls for the count, within a generous bound (a hang guard, not a timing check).
  bool wait_for_sent(std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
      if (sent().size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  runtime::Runtime runtime_{{1, 1}};
  fs::path dir_;
  std::mutex mutex_;
  std::string active_ = "meadow";
  std::vector<Sent> sent_;
  std::shared_ptr<ThemeFileWatcher> watcher_;
};

TEST_F(ThemeWatcherTest, ARewriteOfTheActiveFileSendsItsLookAndABrokenOneTheFallback) {
  // SetUp made only the parent folder, so the watcher has created this one; the writes below need
  // it.
  ASSERT_TRUE(fs::is_directory(dir_ / "themes"));
  const std::string fallback = themes::default_bundled_theme().at("--pv-bar-bg");
  struct Case {
    const char* what;
    bool rename;
    std::string text;
    std::string bar_bg;
  };
  const std::vector<Case> cases = {
      {"written in place", false, R"({"--pv-bar-bg": "#112233"})", "#112233"},
      {"renamed over", true, R"({"--pv-bar-bg": "#445566"})", "#445566"},
      {"broken JSON", false, R"({"--pv-bar-bg": "#778899",)", fallback},
      {"not an object", true, "[1, 2]", fallback},
      {"valid again", true, R"({"--pv-bar-bg": "#abcdef"})", "#abcdef"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    if (c.rename)
      write_by_rename(theme("meadow"), c.text);
    else
      write(theme("meadow"), c.text);
    // Waiting for each event keeps two cases from settling into one. The list is never emptied, so
    // case i expects i + 1 entries.
    ASSERT_TRUE(wait_for_sent(i + 1)) << c.what;
    const auto got = sent();
    EXPECT_EQ(got.back().theme_name, "meadow") << c.what;
    EXPECT_EQ(got.back().bar_bg, c.bar_bg) << c.what;
  }
}

TEST_F(ThemeWatcherTest, OtherFilesSendNothingAndABurstSendsOnce) {
  write(theme("other"), R"({"--pv-bar-bg": "#000001"})");
  write(dir_ / "themes" / "meadow.json.bak", R"({"--pv-bar-bg": "#000002"})");
  // A burst on the active file: one event, with the last text.
  for (int i = 0; i < 20; ++i) write(theme("meadow"), R"({"--pv-bar-bg": "#0000)" + std::to_string(10 + i) + "\"}");
  ASSERT_TRUE(wait_for_sent(1));
  std::this_thread::sleep_for(600ms);  // a second event, were one to come, has had time to come
  const auto got = sent();
  ASSERT_EQ(got.size(), 1u);
  // The last of the 20 writes has i = 19, and 10 + 19 = 29 completes #0000 to #000029.
  EXPECT_EQ(got[0].bar_bg, "#000029");
}

TEST_F(ThemeWatcherTest, TheThemeChosenLaterIsTheOneWatchedAndStopEndsTheEvents) {
  {
    std::lock_guard lock(mutex_);
    active_ = "other";
  }
  // Written first, so a watcher that still followed meadow would have something to send.
  write(theme("meadow"), R"({"--pv-bar-bg": "#000003"})");
  write(theme("other"), R"({"--pv-bar-bg": "#000004"})");
  ASSERT_TRUE(wait_for_sent(1));
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].theme_name, "other");
  EXPECT_EQ(sent()[0].bar_bg, "#000004");
  watcher_->stop();
  write(theme("other"), R"({"--pv-bar-bg": "#000005"})");
  // Longer than the settle time of 250 ms, so an event from a watcher still at work would have had
  // time to come.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sent().size(), 1u);
}

}  // namespace
}  // namespace plivor::app::commands
