/*
 * Runs write_atomic on real files and checks three things after each kind of write: the content,
 * the mode or error reported, and what is left in the folder. The fixture gives each test its own
 * folder, so a listing of it shows any temporary file that was not cleaned up. read_file, with a
 * cap of 1 MiB, reads the results back.
 */
#include "core/files/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files/read_file.hpp"

namespace plivor::files {
namespace {

namespace fs = std::filesystem;

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time in separate processes
    // apart; a folder left under the same name is cleared first.
    dir_ = fs::temp_directory_path() / ("plivor-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(AtomicWriteTest, CreatesAndReplacesWithoutLeftovers) {
  const auto target = dir_ / "config.json";
  ASSERT_TRUE(write_atomic(target, "first\n"));
  EXPECT_EQ(read_file(target, 1 << 20).value(), "first\n");
  // An empty body must replace the old text, not be taken as nothing to write.
  ASSERT_TRUE(write_atomic(target, ""));
  EXPECT_EQ(read_file(target, 1 << 20).value(), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
}

TEST_F(AtomicWriteTest, KeepsModeOfExistingFile) {
  const auto target = dir_ / "a.json";
  ASSERT_TRUE(write_atomic(target, "x"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::chmod(target.c_str(), 0600);
  // The mode was narrowed to 0600 above, so a replacement that came with the 0644 of a new file
  // would show here.
  ASSERT_TRUE(write_atomic(target, "y"));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Tests run as root, so refusals come from the shape of the tree, not from permissions.
TEST_F(AtomicWriteTest, FailuresLeaveOldFileAndNoTemporary) {
  // A non-empty folder where the file is renamed to: the rename fails after the temp was written.
  const auto blocked = dir_ / "blocked.json";
  fs::create_directories(blocked / "inner");
  auto result = write_atomic(blocked, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, WriteStep::rename);
  EXPECT_EQ(result.error().path, blocked);
  EXPECT_EQ(result.error().failed_path(), blocked);
  EXPECT_EQ(result.error().temp.parent_path(), dir_);
  // This is the name form that sweep_stale_temporaries parses: the target between "." and ".tmp-",
  // then the writer's process id and a dash.
  EXPECT_TRUE(result.error().temp.filename().string().starts_with(".blocked.json.tmp-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(entries(), std::vector<std::string>{"blocked.json"});

  // A parent that is a regular file: nothing can be created.
  std::ofstream(dir_ / "file") << "keep";
  result = write_atomic(dir_ / "file" / "x.json", "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, WriteStep::create_temp);
  EXPECT_EQ(result.error().error, std::errc::not_a_directory);
  EXPECT_EQ(read_file(dir_ / "file", 1 << 20).value(), "keep");
}

TEST_F(AtomicWriteTest, ConcurrentWritersEachLandWhole) {
  const auto target = dir_ / "race.json";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes 4096 copies of its own letter, 'a' to 'h', so a mix of two writers
      // would show as a second letter.
      const std::string body(4096, static_cast<char>('a' + t));
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_atomic(target, body));
    });
  }
  for (auto& t : threads) t.join();
  const auto text = read_file(target, 1 << 20).value();
  ASSERT_EQ(text.size(), 4096u);
  // Whichever writer came last, the text must be one letter throughout; npos means no other was
  // found.
  EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
  EXPECT_EQ(entries(), std::vector<std::string>{"race.json"});
}

}  // namespace
}  // namespace plivor::files
