#include "core/config/file_watcher.hpp"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/config/config_json.hpp"
#include "core/files/read_file.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view target = "plivor_core::config::watcher";

void write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Writes beside the file and renames over it, as editors that save atomically do.
void write_by_rename(const fs::path& file, std::string_view text) {
  const auto temp = file.parent_path() / ".edit.swp";
  write(temp, text);
  fs::rename(temp, file);
}

class FileWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plivor-watch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto spawned = ConfigWatcher::spawn(dir_, WatcherOptions{100ms, runtime_.executor(), runtime_.token()});
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message();
    watcher_ = std::move(*spawned);
    receiver_.emplace(watcher_->subscribe());
  }
  void TearDown() override {
    receiver_.reset();
    watcher_.reset();
    fs::remove_all(dir_);
  }

  // The next change, waiting at most a generous bound (a hang guard, not a timing check).
  std::optional<ConfigChange> next_change() {
    for (int i = 0; i < 1000; ++i) {
      auto got = receiver_->try_recv();
      if (got) return std::move(*got);
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  std::vector<logging::CapturedEvent> wait_log(std::string_view message) {
    for (int i = 0; i < 1000; ++i) {
      auto hits = capture_.find(target, message);
      if (!hits.empty()) return hits;
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }
  // A save through the store, which also marks "everything before this has been handled".
  void save_language(const char* language) {
    struct NoError {};
    auto done = watcher_->update([&](const PlivorConfig& c) -> std::expected<std::pair<PlivorConfig, int>, NoError> {
      auto next = c;
      next.language = language;
      return std::pair{next, 0};
    });
    ASSERT_TRUE(done.has_value());
  }

  fs::path config() const { return dir_ / "config.json"; }

  runtime::Runtime runtime_{{1, 1}};
  logging::ScopedCapture capture_;
  fs::path dir_;
  std::shared_ptr<ConfigWatcher> watcher_;
  std::optional<ConfigChannel::Receiver> receiver_;
};

TEST_F(FileWatcherTest, HandEditByRenameReloadsAndOwnSavesAreRecognised) {
  save_language("de");
  auto own = next_change();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->current.language, "de");

  write_by_rename(config(), R"({"language":"de","layout":{"position":"top"}})");
  auto edit = next_change();
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(edit->previous.layout.position, BarPosition::bottom);
  EXPECT_EQ(edit->current.layout.position, BarPosition::top);
  EXPECT_EQ(watcher_->current_config().layout.position, BarPosition::top);
  auto info = wait_log("config file changed on disk; reloaded");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].fields.dump(), R"({"layout_changed":true,"language_changed":false})");
  // The own save produced no reload: the only changes were the save and the edit.
  EXPECT_FALSE(receiver_->try_recv().has_value());
}

// Two pins added by hand without ids get ids of their own, saved, and the save is no edit.
TEST_F(FileWatcherTest, HandEditedPinsWithoutIdsAreGivenIdsAndSaved) {
  write_by_rename(config(), R"({"shortcuts":{"pinned":[{"url":"https://a.example/"},{"url":"https://b.example/"}]}})");
  auto edit = next_change();
  ASSERT_TRUE(edit.has_value());
  const auto& pins = edit->current.shortcuts.pinned;
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[0].id, pin_id("https://a.example/"));
  EXPECT_EQ(pins[1].id, pin_id("https://b.example/"));
  EXPECT_EQ(files::read_file(config(), files::config_file_cap).value_or(""), config_file_text(edit->current));
  std::this_thread::sleep_for(300ms);  // time for a reload of the own save, were there one
  EXPECT_FALSE(receiver_->try_recv().has_value());
}

TEST_F(FileWatcherTest, RefusedEditsKeepTheConfigurationAndAreKeptOnTheNextSave) {
  const std::string good = files::read_file(config()).value();
  write(config(), "{\"layout\": {\"margin\": ");  // in-place rewrite to broken JSON
  auto broken = wait_log("config file changed to invalid JSON; keeping previous config");
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].fields["error"], "EOF while parsing a value at line 1 column 22");

  write(config(), "{\"theme\":\"\xff\"}");  // not UTF-8: a read failure, not a parse failure
  auto unreadable = wait_log("cannot read changed config file");
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].fields["error"], "stream did not contain valid UTF-8");

  write(config(), R"({"layout":{"margin":65}})");
  auto invalid = wait_log("config file changed to invalid values; keeping previous config");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].fields["error"], "layout.margin must be between 0 and 64");
  EXPECT_EQ(watcher_->current_config().layout.margin, 10u);

  // The next save replaces the refused text and keeps it beside the file first.
  save_language("fr");
  EXPECT_EQ(files::read_file(dir_ / "config.json.rejected").value(), R"({"layout":{"margin":65}})");
  EXPECT_EQ(files::read_file(config()).value(), config_file_text(watcher_->current_config()));
  EXPECT_NE(good, files::read_file(config()).value());
}

// A save that comes before the watcher has read a hand edit builds on the edit instead of writing
// over it: a valid edit is taken first, a refused one is kept beside the file.
TEST_F(FileWatcherTest, AnOwnSaveRightAfterAHandEditKeepsTheEdit) {
  write_by_rename(config(), R"({"layout":{"position":"top"}})");
  save_language("de");
  auto edit = next_change();
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(edit->current.layout.position, BarPosition::top);
  EXPECT_EQ(edit->current.language, "en");
  auto own = next_change();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->current.layout.position, BarPosition::top);
  EXPECT_EQ(own->current.language, "de");
  EXPECT_EQ(files::read_file(config()).value(), config_file_text(watcher_->current_config()));
  std::this_thread::sleep_for(300ms);  // time for the watcher's own read of the edit, were it news
  EXPECT_FALSE(receiver_->try_recv().has_value());

  write_by_rename(config(), R"({"layout":{"margin":65}})");
  save_language("fr");
  EXPECT_EQ(files::read_file(dir_ / "config.json.rejected").value(), R"({"layout":{"margin":65}})");
  EXPECT_EQ(watcher_->current_config().layout.position, BarPosition::top);
  EXPECT_EQ(watcher_->current_config().language, "fr");
}

TEST_F(FileWatcherTest, DeletionIsReportedAndTheConfigurationStays) {
  fs::remove(config());
  auto hits = wait_log("cannot read changed config file");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].fields["path"], config().string());
  EXPECT_EQ(watcher_->current_config().language, "en");
  save_language("de");
  EXPECT_TRUE(fs::exists(config()));
}

TEST_F(FileWatcherTest, RapidWritesOtherFilesAndReformattingGiveOneReload) {
  // Other files in the folder, and config.json in a subfolder, never cause a reload.
  write(dir_ / "config.json.tmp", "{}");
  fs::create_directories(dir_ / "sub");
  write(dir_ / "sub" / "config.json", R"({"language":"xx"})");
  // A burst of writes: the intermediate texts are partial, only the last one is whole.
  const std::string final_text = R"({"theme": "paper", "language": "de"})";
  for (std::size_t cut = 5; cut < final_text.size(); cut += 7) write(config(), final_text.substr(0, cut));
  write(config(), final_text);
  auto change = next_change();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->current.theme, "paper");
  EXPECT_EQ(change->current.language, "de");

  // Only whitespace and key order change: accepted silently, no broadcast.
  write(config(), "{\n\"language\" : \"de\",   \"theme\":\"paper\"\n}\n");
  write_by_rename(config(), R"({"theme":"paper","language":"de","zOrder":"bottom"})");
  auto next = next_change();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->previous.z_order, ZOrder::top);
  EXPECT_EQ(next->current.z_order, ZOrder::bottom);
  EXPECT_TRUE(capture_.find(target, "config file changed to invalid values; keeping previous config").empty());
}

TEST(ConfigFileEvents, OnlyConfigJsonNotificationsCount) {
  const fs::path path = "/d/config.json";
  using Kind = FileEvent::Kind;
  const struct {
    FileEvent event;
    bool counts;
  } cases[] = {
      {{Kind::modify, {"/d/config.json"}}, true},
      {{Kind::modify, {"/d/config.json.tmp", "/d/config.json"}, FileEvent::Change::name}, true},
      {{Kind::access, {"/d/config.json"}}, false},
      {{Kind::modify, {"/d/config.json.tmp"}}, false},
      {{Kind::create, {"/d/other.json"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_config_file_event(c.event, path), c.counts) << c.event.paths.back();
  logging::ScopedCapture capture;
  EXPECT_FALSE(is_config_file_event(NotifierError{"boom"}, path));
  EXPECT_EQ(capture.find(target, "config file watcher reported an error").size(), 1u);
}

WatchContext missing_folder_context(std::chrono::milliseconds debounce) {
  // A reload logs "cannot read changed config file".
  return {"/nonexistent-plivor-data", debounce, std::make_shared<SharedConfigState>(),
          std::make_shared<ConfigChannel>(config_channel_capacity)};
}

TEST(ConfigFileEvents, ABurstOfNoticesGivesOneReloadAndAStopWhileSettlingGivesNone) {
  runtime::Runtime rt({1, 1});
  logging::ScopedCapture capture;
  auto burst = std::make_shared<ReloadSettler>(rt.executor(), missing_folder_context(100ms));
  for (int i = 0; i < 5; ++i) burst->notice();
  for (int i = 0; i < 500 && capture.find(target, "cannot read changed config file").empty(); ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);  // time for a second reload, were there one
  EXPECT_EQ(capture.find(target, "cannot read changed config file").size(), 1u);
  burst->stop();

  auto stopped = std::make_shared<ReloadSettler>(rt.executor(), missing_folder_context(50ms));
  stopped->notice();
  stopped->notice();
  stopped->stop();
  stopped->notice();  // after the stop: dropped
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(capture.find(target, "cannot read changed config file").size(), 1u);
}

// An owner kept past its runtime (a tool's state, a closure) stops following with the runtime's
// stop and can still be read, saved and dropped afterwards; a watcher whose teardown waited for
// its own drop touched the freed scheduler then.
TEST(ConfigFileEvents, AnOwnerOutlivingItsRuntimeStopsFollowingWithIt) {
  const fs::path dir = fs::temp_directory_path() / ("plivor-outlive-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::shared_ptr<ConfigWatcher> kept;
  {
    runtime::Runtime rt({1, 1});
    auto watcher = ConfigWatcher::spawn(dir, WatcherOptions{50ms, rt.executor(), rt.token()});
    ASSERT_TRUE(watcher) << watcher.error().message();
    kept = *watcher;
    write(dir / "config.json", R"({"language":"de"})");  // a settle under way when the runtime stops
    EXPECT_TRUE(rt.stop());
  }
  write(dir / "config.json", R"({"language":"fr"})");
  std::this_thread::sleep_for(200ms);
  EXPECT_NE(kept->current_config().language, "fr");
  struct NoError {};
  auto saved = kept->update([](const PlivorConfig& c) -> std::expected<std::pair<PlivorConfig, int>, NoError> {
    auto next = c;
    next.language = "it";
    return std::pair{next, 0};
  });
  EXPECT_TRUE(saved.has_value());
  kept.reset();
  fs::remove_all(dir);
}

// Without an executor the document is loaded and saved but hand edits are not followed.
TEST(ConfigFileEvents, AWatcherWithoutExecutorLoadsAndSavesOnly) {
  const fs::path dir = fs::temp_directory_path() / ("plivor-nowatch-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    auto watcher = ConfigWatcher::spawn(dir);
    ASSERT_TRUE(watcher) << watcher.error().message();
    auto changes = (*watcher)->subscribe();
    write(dir / "config.json", R"({"language":"de"})");
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(changes.try_recv().has_value());
    EXPECT_EQ((*watcher)->current_config().language, "en");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace plivor::config
