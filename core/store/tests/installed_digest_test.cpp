/*
 * Checks the digest that tells whether an installed plugin folder was edited, and the cache that
 * spares reading it again. The expected digest is built by hand from stream_entry pieces and
 * hashed, which pins the byte layout and the file order. Further tests cover links that cannot be
 * followed, the comparison with a recorded digest, and how often the cache calls its reader.
 */
#include "core/store/installed_digest.hpp"

#include "core/logging/capture.hpp"
#include "core/store/receipts.hpp"
#include "core/store/tests/store_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

// One file in the hashed stream: the path, a zero byte, the length as eight bytes with the lowest
// first, then the content. For the content 22 the length is 2, so the bytes are 02 and seven times
// 00. The length keeps the end of one file apart from the start of the next.
std::string stream_entry(std::string_view path, std::string_view bytes) {
  std::string out(path);
  out.push_back('\0');
  std::uint64_t n = bytes.size();
  for (int i = 0; i < 8; ++i, n >>= 8) out.push_back(static_cast<char>(n & 0xFF));
  return out + std::string(bytes);
}

TEST(FolderDigest, FilesInComponentOrderWithoutDotEntriesOrPycache) {
  files::TempDir dir("plivor-digest");
  const fs::path root = dir.path() / "p";
  fs::create_directories(root / "empty");
  put(root / ".git" / "config", "x");
  put(root / "__pycache__" / "m.pyc", "x");
  put(root / ".hidden", "x");
  // Everything so far is skipped, and an empty folder adds nothing, so the digest is that of an
  // empty stream.
  EXPECT_EQ(*digest_plugin_folder(root), hash::sha256_hex(""));

  put(root / "a-b.py", "1");
  put(root / "a" / "z.py", "22");
  put(root / "lib.py", "3");
  put(root / "lib" / "x.py", "");
  // Paths are compared component by component: a is less than a-b.py, so a/z.py comes first.
  // Comparing whole strings would turn both pairs round, since '-' and '.' sort before '/'.
  const std::string expected = hash::sha256_hex(stream_entry("a/z.py", "22") + stream_entry("a-b.py", "1") +
                                                stream_entry("lib/x.py", "") + stream_entry("lib.py", "3"));
  EXPECT_EQ(*digest_plugin_folder(root), expected);

  // Swapping two contents changes it; a link to a file inside is read through.
  fs::create_symlink("lib.py", root / "alias.py");
  EXPECT_NE(*digest_plugin_folder(root), expected);
}

TEST(FolderDigest, LinksOutOfTheFolderOrToAFolderFail) {
  files::TempDir dir("plivor-digest");
  const fs::path root = dir.path() / "p";
  put(root / "main.py", "x");
  put(dir.path() / "secret", "s");
  fs::create_symlink(dir.path() / "secret", root / "leak");
  auto out = digest_plugin_folder(root);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().find("leads out of the folder"), std::string::npos) << out.error();
  // The first link has to go, or its error could hide the one expected for the folder link.
  fs::remove(root / "leak");
  fs::create_directories(root / "sub");
  fs::create_directory_symlink("sub", root / "dirlink");
  out = digest_plugin_folder(root);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().find("leads to a folder"), std::string::npos) << out.error();
}

TEST(FolderDigest, InstalledPluginComparesExactlyAndAMissingFolderIsUnedited) {
  files::TempDir dir("plivor-digest");
  put(dir.path() / "plugins" / "clock" / "main.py", "x");
  const std::string digest = *digest_plugin_folder(dir.path() / "plugins" / "clock");
  EXPECT_FALSE(digest_installed_plugin(dir.path(), "clock", digest));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // True means edited. The digest is compared as text, so the same hex digits in upper case count
  // as a difference.
  EXPECT_TRUE(digest_installed_plugin(dir.path(), "clock", upper));
  logging::ScopedCapture capture;
  EXPECT_FALSE(digest_installed_plugin(dir.path(), "gone", digest));
  // The answer for a missing folder is the same as for an unedited one; only this log event tells
  // them apart.
  EXPECT_EQ(capture.find(receipts_log_target, "cannot digest the installed plugin folder").size(), 1u);
}

// The overview asks for every store plugin's digest each time it is built: a folder is read
// again only once something in it changed.
TEST(FolderDigestCache, ReadsAFolderAgainOnlyWhenItChanged) {
  files::TempDir dir("plivor-digest-cache");
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  put(a / "main.py", "1");
  put(b / "main.py", "2");
  int reads = 0;
  // The reader counts its calls and passes on to the real digest. With a capacity of 1, asking for
  // a second folder pushes the first one out.
  FolderDigestCache cache(
      [&](const fs::path& folder) {
        ++reads;
        return digest_plugin_folder(folder);
      },
      1);
  const auto first = cache.digest(a);
  ASSERT_TRUE(first);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.digest(a), first);
  EXPECT_EQ(reads, 1);
  // A new file under __pycache__ is not part of the digest, and it must not cause another read
  // either.
  put(a / "__pycache__" / "main.pyc", "x");
  EXPECT_EQ(cache.digest(a), first);
  EXPECT_EQ(reads, 1);

  // The new content is as long as the old one, so a change in size cannot be what gives the edit
  // away.
  put(a / "main.py", "3");
  const auto edited = cache.digest(a);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(edited, digest_plugin_folder(a));
  EXPECT_NE(edited, first);
  // Past its capacity the least recently used folder goes.
  EXPECT_EQ(cache.digest(b), digest_plugin_folder(b));
  EXPECT_EQ(cache.digest(a), edited);
  // Two reads had happened before: b is the third, and a, pushed out by b, has to be read again as
  // the fourth.
  EXPECT_EQ(reads, 4);
  // A failure is never kept.
  fs::remove_all(a);
  EXPECT_FALSE(cache.digest(a));
  EXPECT_FALSE(cache.digest(a));
  // Both failing calls reached the reader, which takes the count from 4 to 6.
  EXPECT_EQ(reads, 6);
}

}  // namespace
}  // namespace plivor::store
