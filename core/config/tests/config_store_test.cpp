/*
 * Runs the configuration store against real files, with a fresh temporary folder for nearly every
 * case. The tests load or spawn a store on a prepared folder, then compare the returned value or
 * error, the bytes left in config.json, the captured log events and the changes a subscriber
 * receives. Stores are spawned here without an executor, so changes come from explicit calls and
 * not from following the file. Two tests alter or use process-wide state, a file size limit with
 * its signal and a forked child, and depend on the order of their steps.
 */
#include "core/config/config_store.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "core/config/config_json.hpp"
#include "core/files/read_file.hpp"
#include "core/logging/capture.hpp"

namespace plivor::config {
namespace {

namespace fs = std::filesystem;

// The process id and the object's own address keep folders of parallel runs and of several live
// objects apart. Both can recur in a later run, so the constructor clears leftovers first. The
// destructor removes the folder also when a failed ASSERT returns early from the test.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("plivor-config-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// The stream closes when the function returns, so the next step of a test sees the whole text.
void write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Any read failure gives the marker text, not only a missing file, so a comparison fails with a
// readable value instead of an exception.
std::string read(const fs::path& file) { return files::read_file(file, files::config_file_cap).value_or("<missing>"); }

// The error type of the callbacks given to update. Being distinct from ConfigError, it lets a test
// tell a refusal by the callback from a failure of the store.
struct NoError {};
using Change = std::expected<std::pair<PlivorConfig, int>, NoError>;

TEST(LoadConfig, WritesDefaultsOnlyWhenMissing) {
  TempDir dir;
  // Neither folder exists yet, so the load has to create both before it can write the defaults.
  const auto data = dir.path / "nested" / ".plivor";
  auto first = load_config(data);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_TRUE(config_eq(*first, PlivorConfig::defaults()));
  EXPECT_EQ(read(data / "config.json"), config_file_text(PlivorConfig::defaults()));
  auto second = load_config(data);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(config_eq(*second, *first));
}

// Pins written by hand without an id, or with one an earlier pin holds, each get an id of their
// own at the read, saved at once: a separator a separator's id, any other its target's; ids
// already unique stay, also where a later pin holds the id an earlier one would have got.
TEST(LoadConfig, GivesEveryPinAnIdOfItsOwnAndSavesIt) {
  TempDir dir;
  // The id the first pin would get from its address; the last pin below already holds it, which
  // forces the numbered forms.
  const std::string one = pin_id("https://one.example/");
  write(dir.path / "config.json", R"({"shortcuts": {"pinned": [
    {"url": "https://one.example/"}, {"url": "https://two.example/", "id": ""},
    {"id": "mine", "url": "https://three.example/"}, {"id": "mine", "url": "https://four.example/"},
    {"url": "https://one.example/"}, {"separator": true}, {"separator": true, "id": ""},
    {"separator": true, "id": "mine"}, {"id": ")" + one + R"(", "url": "https://five.example/"}]}})");
  auto loaded = load_config(dir.path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  std::vector<std::string> ids;
  for (const auto& pin : loaded->shortcuts.pinned) ids.push_back(pin.id);
  ASSERT_EQ(ids.size(), 9u);
  const std::regex separator_form("sc-separator-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+");
  std::set<std::string> separators;
  // Pins 5 to 7 are the separators. The one written with the id "mine" also gets a generated id,
  // because pin 2 holds that id first.
  for (std::size_t i = 5; i < 8; ++i) {
    EXPECT_TRUE(std::regex_match(ids[i], separator_form)) << ids[i];
    separators.insert(ids[i]);
  }
  EXPECT_EQ(separators.size(), 3u) << "each separator has an id of its own";
  // With the separators gone, pins 0, 1, 2, 3, 4 and 8 remain. Pins 0 and 4 share an address whose
  // plain id belongs to pin 8, so they become "-2" and "-3"; pin 3 loses the duplicate "mine" and
  // gets the id of its address.
  ids.erase(ids.begin() + 5, ids.begin() + 8);
  EXPECT_EQ(ids, (std::vector<std::string>{one + "-2", pin_id("https://two.example/"), "mine", pin_id("https://four.example/"),
                                           one + "-3", one}));
  auto again = load_config(dir.path);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(config_eq(*again, *loaded)) << "the ids were saved";
  EXPECT_EQ(read(dir.path / "config.json"), config_file_text(*loaded));
}

// Only a missing file is replaced by the defaults; any other read failure is Io on the file.
TEST(LoadConfig, OtherReadFailuresAreIoErrorsNamingTheFile) {
  TempDir dir;
  write(dir.path / "blocker", "a file where a folder is needed");
  // A path that runs through a regular file fails with "not a directory" rather than "no such
  // file", so it must not count as a missing configuration.
  const auto data = dir.path / "blocker" / ".plivor";
  auto loaded = load_config(data);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind, ConfigError::Kind::Io);
  EXPECT_EQ(loaded.error().message(), "failed to access config path " + (data / "config.json").string() +
                                          ": " + std::make_error_code(std::errc::not_a_directory).message());
}

// A FIFO used to hang the start, /dev/zero to grow memory until it ran out, and a sparse file of
// 1 GiB was read whole: each now fails at once, naming the file and why.
TEST(LoadConfig, RefusesFilesThatAreNotRegularOrTooLarge) {
  TempDir dir;
  // Each maker receives the path of config.json itself and puts something unsuitable there. The
  // sparse file starts as valid JSON and is stretched to 1 GiB, 64 times the limit, so its size
  // alone is the reason for refusal.
  const struct {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string reason;
  } cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file (a named pipe)"},
      {"zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file (a character device)"},
      {"folder", [](const fs::path& p) { fs::create_directories(p / "x"); }, "not a regular file (a folder)"},
      {"sparse", [](const fs::path& p) { write(p, "{}"); fs::resize_file(p, std::uintmax_t{1} << 30); },
       "larger than the 16 MiB limit"},
  };
  for (const auto& c : cases) {
    const auto data = dir.path / c.name;
    fs::create_directories(data);
    c.make(data / "config.json");
    // The first pass loads directly and the second spawns a watcher on the same path; both have to
    // report the same kind and message.
    for (int spawn = 0; spawn < 2; ++spawn) {
      const auto error = spawn ? ConfigWatcher::spawn(data).error() : load_config(data).error();
      EXPECT_EQ(error.kind, ConfigError::Kind::Io) << c.name;
      EXPECT_EQ(error.message(), "failed to access config path " + (data / "config.json").string() + ": " + c.reason);
    }
  }
}

TEST(LoadConfig, RefusalsLeaveTheFileAsItWas) {
  const struct {
    const char* text;
    ConfigError::Kind kind;
    const char* message_tail;  // the message ends with this
  } cases[] = {
      {"", ConfigError::Kind::Parse, ": EOF while parsing a value at line 1 column 0"},
      {"  \n", ConfigError::Kind::Parse, ": EOF while parsing a value at line 2 column 0"},
      {"{} {}", ConfigError::Kind::Parse, ": trailing characters at line 1 column 4"},
      {"{\"theme\":\"a\xff\"}", ConfigError::Kind::Io, ": stream did not contain valid UTF-8"},
      {R"({"layout":{"margin":65}})", ConfigError::Kind::Validation,
       "config contains an invalid value: layout.margin must be between 0 and 64"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write(dir.path / "config.json", c.text);
    auto loaded = load_config(dir.path);
    ASSERT_FALSE(loaded.has_value()) << c.text;
    EXPECT_EQ(loaded.error().kind, c.kind) << c.text;
    EXPECT_TRUE(loaded.error().message().ends_with(c.message_tail)) << loaded.error().message();
    if (c.kind == ConfigError::Kind::Parse) {
      EXPECT_TRUE(loaded.error().message().starts_with("config file " + (dir.path / "config.json").string() +
                                                       " contains invalid JSON (fix it by hand or delete it to restore defaults): "));
    }
    // Byte equality shows that a refused file is neither repaired nor reformatted.
    EXPECT_EQ(read(dir.path / "config.json"), c.text);
  }
  EXPECT_EQ(ConfigError::io("/x/config.json", "No such file").debug(), R"(Io { path: "/x/config.json", source: "No such file" })");
  EXPECT_EQ(ConfigError::validation("m").message(), "config contains an invalid value: m");
}

TEST(ConfigWatcherUpdate, SavesComparesValidatesAndBroadcasts) {
  TempDir dir;
  // The capture has to exist before the first update, whose only trace besides the file and the
  // kept state is a log event.
  logging::ScopedCapture capture;
  auto watcher = ConfigWatcher::spawn(dir.path);
  ASSERT_TRUE(watcher.has_value()) << watcher.error().message();
  auto& store = **watcher;

  // Before anybody subscribed: saved, kept, and only the debug event says so.
  auto done = store.update([](const PlivorConfig& c) -> Change {
    auto next = c;
    next.language = "de";
    return std::pair{next, 1};
  });
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(*done, 1);
  EXPECT_EQ(capture.find("plivor_core::config::watcher", "applied config change had no subscribers").size(), 1u);
  EXPECT_EQ(store.current_config().language, "de");

  // Subscribing after the first update means this receiver starts with nothing pending; the empty
  // try_recv below relies on that.
  auto receiver = store.subscribe();
  const std::string saved = read(dir.path / "config.json");
  EXPECT_NE(saved.find("\"language\": \"de\""), std::string::npos);

  // An equal result writes and sends nothing.
  auto same = store.update([](const PlivorConfig& c) -> Change { return std::pair{c, 2}; });
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(receiver.try_recv().has_value());

  // A change's own error, and a validation failure, leave everything as it was.
  auto failed = store.update([](const PlivorConfig&) -> Change { return std::unexpected(NoError{}); });
  ASSERT_FALSE(failed.has_value());
  // Index 0 of the error variant is the callback's own error; the store's ConfigError is the other
  // kind, read with std::get below.
  EXPECT_EQ(failed.error().index(), 0u);
  auto invalid = store.update([](const PlivorConfig& c) -> Change {
    auto next = c;
    next.layout.margin = 65;
    return std::pair{next, 3};
  });
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(std::get<ConfigError>(invalid.error()).message(),
            "config contains an invalid value: layout.margin must be between 0 and 64");
  // The text saved before the refused updates is compared again, so a write followed by a rollback
  // to different bytes would show.
  EXPECT_EQ(read(dir.path / "config.json"), saved);

  auto moved = store.update([](const PlivorConfig& c) -> Change {
    auto next = c;
    next.layout.position = BarPosition::top;
    return std::pair{next, 4};
  });
  ASSERT_TRUE(moved.has_value());
  auto change = receiver.try_recv();
  ASSERT_TRUE(change.has_value());
  // The previous value is the state just before this update: the failed attempts in between left
  // no trace in it.
  EXPECT_EQ(change->previous.layout.position, BarPosition::bottom);
  EXPECT_EQ(change->current.layout.position, BarPosition::top);
  EXPECT_EQ(read(dir.path / "config.json"), config_file_text(store.current_config()));
}

TEST(ConfigWatcherUpdate, SetPluginDeactivated) {
  TempDir dir;
  logging::ScopedCapture capture;
  write(dir.path / "config.json", R"({"pluginsDeactivated":["a","b","a"]})");
  auto watcher = ConfigWatcher::spawn(dir.path);
  ASSERT_TRUE(watcher.has_value());
  auto& store = **watcher;
  // Passing true takes the id off the deactivated list and false puts it on. Deactivating "a"
  // again changes nothing and keeps its duplicate, activating the unlisted "c" is also a no-op,
  // activating "a" removes both copies, and deactivating "c" appends it.
  const struct {
    const char* id;
    bool active;
    bool changed;
    std::vector<std::string> after;
  } steps[] = {
      {"a", false, false, {"a", "b", "a"}},
      {"c", true, false, {"a", "b", "a"}},
      {"a", true, true, {"b"}},
      {"c", false, true, {"b", "c"}},
  };
  for (const auto& s : steps) {
    auto changed = store.set_plugin_deactivated(s.id, s.active);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, s.changed) << s.id;
    EXPECT_EQ(store.current_config().plugins_deactivated, s.after) << s.id;
  }
  // With nobody subscribed both changes are still answered as changed, and only logged at debug.
  const auto unheard = capture.find("plivor_core::config::watcher", "applied config change had no subscribers");
  // Two events for four steps: the no-op steps broadcast nothing, so they do not report missing
  // subscribers either.
  ASSERT_EQ(unheard.size(), 2u);
  EXPECT_EQ(unheard[0].level, logging::Level::debug);
  // The first no-op steps never rewrote the hand-written file.
  EXPECT_NE(read(dir.path / "config.json").find("\"c\""), std::string::npos);
}

TEST(ConfigWatcherUpdate, FailedRenameKeepsFileAndState) {
  TempDir dir;
  auto watcher = ConfigWatcher::spawn(dir.path);
  ASSERT_TRUE(watcher.has_value());
  auto& store = **watcher;
  // A non-empty folder where config.json is renamed to makes the rename fail.
  fs::remove(dir.path / "config.json");
  // Spawning wrote config.json as a file, so it is removed first to make room for a folder of that
  // name.
  fs::create_directories(dir.path / "config.json" / "held");
  auto result = store.update([](const PlivorConfig& c) -> Change {
    auto next = c;
    next.theme = "paper";
    return std::pair{next, 0};
  });
  ASSERT_FALSE(result.has_value());
  const auto& error = std::get<ConfigError>(result.error());
  EXPECT_EQ(error.kind, ConfigError::Kind::Io);
  // The error names the destination of the rename, unlike a failed write, which names the
  // temporary file.
  EXPECT_EQ(error.path, dir.path / "config.json");
  // The new theme must not become visible in memory when it could not be saved.
  EXPECT_EQ(store.current_config().theme, "default");
  EXPECT_TRUE(fs::is_directory(dir.path / "config.json" / "held"));
}

// A failed save names the temporary file it was writing, never a config.json.tmp that does not
// exist, and leaves nothing behind.
TEST(ConfigWatcherUpdate, FailedWriteNamesTheRealTemporaryFile) {
  TempDir dir;
  write(dir.path / "config.json", "{}");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignoring it
  // lets the write fail with "file too large" instead, the error this test expects.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  // Only the soft limit is lowered, so it can be raised again without privileges. One byte is less
  // than the text to save, so the write cannot complete.
  tiny.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  // The limit applies to the whole process, so it is restored directly after this call, before an
  // assertion can return early or other code writes a file.
  const auto saved = write_config_file(dir.path, "{\"theme\": \"paper\"}\n");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, ConfigError::Kind::Io);
  EXPECT_EQ(saved.error().path.parent_path(), dir.path);
  EXPECT_TRUE(saved.error().path.filename().string().starts_with(".config.json.tmp-" + std::to_string(::getpid()) + "-"))
      << saved.error().path;
  EXPECT_EQ(saved.error().message(), "failed to access config path " + saved.error().path.string() + ": " +
                                         std::make_error_code(std::errc::file_too_large).message());
  EXPECT_EQ(read(dir.path / "config.json"), "{}");
  // The single entry is the untouched config.json; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// Killed saves leave temporary files; the next start of the store removes those of writers that
// have ended and keeps everything else.
TEST(ConfigWatcherSpawn, SweepsTemporaryFilesOfEndedWriters) {
  TempDir dir;
  // The child exits at once through _exit, without running the exit handlers it inherited from the
  // test process. Its process id then stands for a writer that has ended. The waitpid is needed
  // because an ended child keeps its id until it is reaped.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // The own process id stands for a writer still at work, whose temporary file must survive the
  // sweep.
  const std::string dead = std::to_string(ended), self = std::to_string(::getpid());
  write(dir.path / (".config.json.tmp-" + dead + "-1-0"), "{\"theme\":");
  // Temporary files of the rejected copy are swept as well, while the .notes file stays despite
  // its ended writer because its name belongs to something else.
  write(dir.path / (".config.json.rejected.tmp-" + dead + "-1-1"), "x");
  write(dir.path / (".config.json.tmp-" + self + "-1-2"), "in progress");
  write(dir.path / (".notes.tmp-" + dead + "-1-3"), "not ours");
  logging::ScopedCapture capture;
  auto watcher = ConfigWatcher::spawn(dir.path);
  ASSERT_TRUE(watcher.has_value()) << watcher.error().message();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted; the dot files come before
  // config.json, which spawn created with the defaults.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".config.json.tmp-" + self + "-1-2", ".notes.tmp-" + dead + "-1-3",
                                             "config.json"}));
  EXPECT_EQ(capture.find(store_log_target, "removed temporary file of an interrupted config save").size(), 2u);
}

// The expected paths are written out in full, so a change to any of these fixed names or their
// nesting below the data folder fails here.
TEST(DataPaths, JoinFixedNames) {
  EXPECT_EQ(updates_cache_dir("/d"), fs::path("/d/cache/updates"));
  EXPECT_EQ(store_journal_path("/d"), fs::path("/d/store/transaction.json"));
  EXPECT_EQ(store_receipts_path("/d"), fs::path("/d/store/installed.json"));
  EXPECT_EQ(icon_cache_dir("/d"), fs::path("/d/cache/icons"));
}

}  // namespace
}  // namespace plivor::config
