/*
 * Checks which leftover temporaries of atomic writes a sweep deletes, judged by the target and
 * process id in their names, their age and their file type. Each test fills a folder with names
 * ending in a process id and two numbers, sweeps it and compares the names that remain. An ended
 * child process supplies the id of a dead writer and the test process that of a running one. The
 * last test ties those names to the ones `write_atomic` really makes.
 */
#include "core/files/stale_temporaries.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/atomic_write.hpp"
#include "core/files/temp_dir.hpp"

namespace plivor::files {
namespace {

namespace fs = std::filesystem;

// A process id that has just ended (and was reaped), as a killed writer leaves it.
pid_t ended_pid() {
  const pid_t pid = ::fork();
  // `_exit` leaves at once, without running exit handlers or flushing buffers copied from the
  // parent. Until the parent has waited for the child, its id still belongs to a zombie process
  // and would look alive.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Sorted, because a directory iterator gives its entries in no fixed order. Names that begin with
// a dot are included.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StaleTemporaries, RemovesLeftoversOfEndedOrOldWritersOnly) {
  TempDir dir;
  const std::string dead = std::to_string(ended_pid());
  const std::string self = std::to_string(::getpid());
  auto touch = [&](const std::string& name) { std::ofstream(dir.path() / name) << "x"; };
  touch("config.json");
  touch(".config.json.tmp-" + dead + "-7-0");           // writer gone: removed
  touch(".config.json.rejected.tmp-" + dead + "-7-1");  // another target of the owner: removed
  touch(".config.json.tmp-" + self + "-7-2");           // a write in progress: kept
  touch(".config.json.tmp-" + self + "-7-3");           // running writer, but two hours old: removed
  // The age alone decides here: `-7-2` has the same running writer but was just written, so it
  // stays.
  fs::last_write_time(dir.path() / (".config.json.tmp-" + self + "-7-3"),
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  touch(".theme.json.tmp-" + dead + "-7-4");            // not a target here: kept
  touch(".config.json.tmp-x-7-5");                      // no process id: kept
  fs::create_directory(dir.path() / (".config.json.tmp-" + dead + "-7-6"));                 // a folder: kept
  fs::create_symlink(dir.path() / "config.json", dir.path() / (".config.json.tmp-" + dead + "-7-7"));  // kept

  // Names are matched whole, so the rejected copy has to be listed beside `config.json` for its
  // temporaries to go.
  constexpr std::array<std::string_view, 2> targets{"config.json", "config.json.rejected"};
  const auto sweep = sweep_stale_temporaries(dir.path(), targets);
  // The three are `-7-0` and `-7-1` of the ended writer and the aged `-7-3`.
  EXPECT_EQ(sweep.removed.size(), 3u);
  EXPECT_TRUE(sweep.failed.empty());
  std::vector<std::string> kept = {"config.json",
                                   ".config.json.tmp-" + self + "-7-2",
                                   ".theme.json.tmp-" + dead + "-7-4",
                                   ".config.json.tmp-x-7-5",
                                   ".config.json.tmp-" + dead + "-7-6",
                                   ".config.json.tmp-" + dead + "-7-7"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names(dir.path()), kept);

  // A folder that does not exist yields an empty sweep and no exception.
  EXPECT_TRUE(sweep_stale_temporaries(dir.path() / "missing", targets).removed.empty());
}

TEST(StaleTemporaries, TargetsOfAPattern) {
  TempDir dir;
  const std::string dead = std::to_string(ended_pid());
  auto touch = [&](const std::string& name) { std::ofstream(dir.path() / name) << "x"; };
  touch(".ocean.json.tmp-" + dead + "-7-0");       // removed
  touch(".a.tmp-1.json.tmp-" + dead + "-7-1");     // a target whose own name holds ".tmp-": removed
  touch(".notes.txt.tmp-" + dead + "-7-2");        // not a target: kept
  touch("..tmp-" + dead + "-7-3");                 // no target name: kept
  // The predicate receives the target name taken out of the temporary's name. For the second file
  // that must be `a.tmp-1.json`, cut at the last `.tmp-`; a cut at the first one would give `a`,
  // which the predicate rejects.
  const auto sweep = sweep_stale_temporaries(dir.path(), [](std::string_view t) { return t.ends_with(".json"); });
  EXPECT_EQ(sweep.removed.size(), 2u);
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"..tmp-" + dead + "-7-3", ".notes.txt.tmp-" + dead + "-7-2"}));
}

TEST(StaleTemporaries, TemporaryNamesCarryTheWriter) {
  EXPECT_EQ(temp_prefix("config.json"), ".config.json.tmp-");
  TempDir dir;
  // The parent folders do not exist, so the write fails and its error reveals the temporary name
  // it had chosen. The process id must follow the prefix directly, since that is where the sweep
  // tests place it.
  const auto failed = write_atomic(dir.path() / "no" / "such" / "x.json", "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().temp.filename().string().starts_with(".x.json.tmp-" + std::to_string(::getpid()) + "-"));
}

}  // namespace
}  // namespace plivor::files
