/*
 * Checks that `read_file` returns the whole content of a regular file within a byte cap and
 * otherwise an error with a kind, a system error code, the path and a readable reason. Each test
 * builds its files in a fresh temporary folder, including special files on which a plain read
 * would block or never end. The reasons are compared word for word, so a change to the messages
 * has to be made here too.
 */
#include "core/files/read_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/temp_dir.hpp"

namespace plivor::files {
namespace {

namespace fs = std::filesystem;

TEST(ReadFile, ReadsRegularFilesAndLinksToThemUpToTheCap) {
  TempDir dir;
  std::ofstream(dir.path() / "a.json") << "0123456789";
  fs::create_symlink(dir.path() / "a.json", dir.path() / "link.json");
  // The cap is inclusive: the file has 10 bytes, so 10 reads it whole and 9 refuses it.
  EXPECT_EQ(read_file(dir.path() / "a.json", 10).value(), "0123456789");
  EXPECT_EQ(read_file(dir.path() / "link.json", 10).value(), "0123456789");
  const auto over = read_file(dir.path() / "a.json", 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ReadError::Kind::too_large);
  EXPECT_EQ(over.error().error, std::errc::file_too_large);
  EXPECT_EQ(over.error().what(), (dir.path() / "a.json").string() + ": larger than the 9 bytes limit");
  // Files of /proc say they are empty; the cap still holds while reading.
  EXPECT_EQ(read_file("/proc/self/status", 1).error().kind, ReadError::Kind::too_large);

  const auto missing = read_file(dir.path() / "none.json", 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().missing());
  EXPECT_EQ(missing.error().path, dir.path() / "none.json");
}

// What hung or grew without bound before: a FIFO (no writer ever comes), /dev/zero (never
// ends) and a sparse file of 1 GiB (read whole). Each fails at once, naming what it is.
TEST(ReadFile, RefusesWhatIsNotARegularFileOrTooLarge) {
  TempDir dir;
  const auto fifo = dir.path() / "config.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir.path() / "fifo-link.json");
  fs::create_directory(dir.path() / "folder.json");

  const auto sparse = dir.path() / "sparse.json";
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Extending the file this way sets its size to 1,073,741,824 bytes without writing data, far
  // above the cap of 16,777,216.
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
  ::close(fd);

  const auto socket_path = dir.path() / "sock.json";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address starts zeroed and the copy leaves out its last byte, so the path stays terminated.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  // Binding alone creates the socket's entry in the folder; nobody needs to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  const struct {
    fs::path path;
    std::string reason;
  } cases[] = {
      {fifo, "not a regular file (a named pipe)"},
      {dir.path() / "fifo-link.json", "not a regular file (a named pipe)"},
      {"/dev/zero", "not a regular file (a character device)"},
      {dir.path() / "folder.json", "not a regular file (a folder)"},
      {socket_path, "not a regular file (a socket)"},
      {sparse, "larger than the 16 MiB limit"},
  };
  // For `fifo-link.json` the reason describes the pipe behind the link, while `what()` names the
  // path the caller gave.
  for (const auto& c : cases) {
    const auto read = read_file(c.path, config_file_cap);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message(), c.reason) << c.path;
    EXPECT_EQ(read.error().what(), c.path.string() + ": " + c.reason);
  }
  // A folder has its own error code, `is_a_directory`, beside the shared "not a regular file"
  // wording.
  EXPECT_EQ(read_file(dir.path() / "folder.json", 10).error().error, std::errc::is_a_directory);
  ::close(sock);
}

// Whole multiples are shown in the larger unit: 512 * 1024 bytes give 512 KiB. 1000 is below 1024
// and stays in bytes, and a single byte takes the singular.
TEST(ReadFile, SizeTexts) {
  EXPECT_EQ(size_text(config_file_cap), "16 MiB");
  EXPECT_EQ(size_text(manifest_file_cap), "1 MiB");
  EXPECT_EQ(size_text(512 * 1024), "512 KiB");
  EXPECT_EQ(size_text(1000), "1000 bytes");
  EXPECT_EQ(size_text(1), "1 byte");
}

}  // namespace
}  // namespace plivor::files
