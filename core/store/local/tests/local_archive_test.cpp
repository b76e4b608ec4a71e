/*
 * Checks how the bytes of a picked plugin ZIP are unpacked into the staging folder and which
 * archives are refused. The fixture writes an archive to disk, reads it back into memory and
 * passes those bytes on; success answers with the manifest's text, a refusal with a message the
 * tests compare. The staging folder is shared by the calls of one test, so it is removed before
 * another unpack that must start clean. Bad layouts, too many entries and an encrypted entry leave
 * no staging folder; other refusals may come after part of it was written.
 */
#include "core/store/local/local_archive.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/files/temp_dir.hpp"
#include "core/store/tests/store_fixture.hpp"
#include "core/store/tests/zip_fixture.hpp"

namespace plivor::store {
namespace {

namespace fs = std::filesystem;
using testing::ZipItem;
using testing::slurp;

class LocalArchive : public ::testing::Test {
 protected:
  fs::path zip() const { return dir_.path() / "picked.zip"; }
  fs::path staging() const { return dir_.path() / "store" / "staging" / ".local-import"; }

  std::expected<std::string, ArchiveError> unpack(const std::vector<ZipItem>& items) {
    testing::write_zip(zip(), items);
    return unpack_written();
  }
  // Split from unpack so that a test can alter the written archive before its bytes are read.
  std::expected<std::string, ArchiveError> unpack_written() {
    bytes_ = slurp(zip());
    return unpack_local_plugin_archive(bytes_, staging());
  }
  // The files of the staging folder, relative to it.
  std::set<std::string> staged() const {
    std::set<std::string> out;
    // The directory iterator throws on a folder that is not there, so a missing staging folder
    // counts as one without files.
    if (!fs::exists(staging())) return out;
    for (const auto& entry : fs::recursive_directory_iterator(staging())) {
      if (entry.is_regular_file()) out.insert(entry.path().lexically_relative(staging()).string());
    }
    return out;
  }

  files::TempDir dir_{"plivor-local-archive"};
  std::string bytes_;
};

ZipItem file(std::string name, std::string content = "x", std::uint32_t attributes = testing::unix_file) {
  return {.name = std::move(name), .content = std::move(content), .attributes = attributes};
}

TEST_F(LocalArchive, TheManifestsFolderBecomesTheTopOfTheStagingFolder) {
  auto root = unpack({file("plivor.json", "{}"), file("main.py"), file("lib/a.py")});
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(*root, "{}");
  EXPECT_EQ(staged(), (std::set<std::string>{"plivor.json", "main.py", "lib/a.py"}));

  // Without this, files left by the first archive could satisfy the second check. Here x/ is cut
  // off, so x/lib/a.py lands as lib/a.py, while README.md and y/notes.txt lie outside the
  // manifest's folder and are not unpacked.
  fs::remove_all(staging());
  auto nested = unpack({{.name = "x/"}, file("x/plivor.json", "{\"id\":1}"), file("x/main.py", "print()"), {.name = "x/lib/"},
                        file("x/lib/a.py"), file("README.md"), file("y/notes.txt")});
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_EQ(*nested, "{\"id\":1}");
  EXPECT_EQ(staged(), (std::set<std::string>{"plivor.json", "main.py", "lib/a.py"}));
  EXPECT_EQ(slurp(staging() / "main.py"), "print()");
}

TEST_F(LocalArchive, LayoutRefusalsWriteNothing) {
  // The name must match exactly, a backslash does not separate folders, and a manifest deeper down
  // still counts: x/plivor.json with x/tests/plivor.json makes two.
  const std::vector<std::pair<std::string, std::vector<ZipItem>>> cases = {
      {"two folders deep", {file("a/b/plivor.json")}},
      {"root and one folder", {file("plivor.json"), file("x/plivor.json")}},
      {"two folders", {file("x/plivor.json"), file("y/plivor.json")}},
      {"a nested one beside", {file("x/plivor.json"), file("x/tests/plivor.json")}},
      {"another case", {file("Plivor.json")}},
      {"a backslash", {file("x\\plivor.json")}},
      {"none", {file("main.py")}},
      {"empty", {}},
  };
  for (const auto& [name, items] : cases) {
    auto unpacked = unpack(items);
    ASSERT_FALSE(unpacked) << name;
    EXPECT_EQ(unpacked.error().message(), "ZIP must contain exactly one plivor.json at its root or inside one enclosing folder")
        << name;
    EXPECT_FALSE(fs::exists(staging())) << name;
  }
}

TEST_F(LocalArchive, EntryRefusalsNameTheEntry) {
  // 17 * 1,048,576 = 17,825,792 bytes, one MiB above the 16,777,216-byte limit quoted in the last
  // case.
  const std::string big(17u * 1024 * 1024, '\0');
  struct Case {
    std::string what;
    std::vector<ZipItem> items;
    std::string message;
  };
  // The checks also cover entries that would not be unpacked: ../x and y/l lie outside x/ and
  // still refuse the archive. For /plivor.json the path message wins over the layout message. Of
  // case-folded twins, the later one is named.
  const std::vector<Case> cases = {
      {"dot dot", {file("x/plivor.json"), file("../x")}, R"(archive entry "../x" has an unsafe path (absolute, "..", or a reserved name); refusing it)"},
      {"climbing", {file("x/plivor.json"), file("a/../../x")}, R"(archive entry "a/../../x" has an unsafe path (absolute, "..", or a reserved name); refusing it)"},
      {"absolute", {file("x/plivor.json"), file("/etc/x")}, R"(archive entry "/etc/x" has an unsafe path (absolute, "..", or a reserved name); refusing it)"},
      {"root manifest absolute", {file("/plivor.json")}, R"(archive entry "/plivor.json" has an unsafe path (absolute, "..", or a reserved name); refusing it)"},
      {"device name", {file("x/plivor.json"), file("x/CON.txt")}, R"(archive entry "x/CON.txt" has an unsafe path (absolute, "..", or a reserved name); refusing it)"},
      {"link outside the plugin", {file("x/plivor.json"), file("y/l", "/etc/passwd", testing::unix_link)}, R"(archive entry "y/l" is a symlink; symlinks cannot be installed)"},
      {"case-folded twins", {file("x/plivor.json"), file("x/Read.txt"), file("x/read.txt")}, R"(archive entry "x/read.txt" collides with another entry once names are case-folded)"},
      {"too deep", {file("x/plivor.json"), file("x/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17")}, R"(archive entry "x/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17" nests deeper than allowed)"},
      {"17 MiB declared", {file("x/plivor.json"), file("x/big.bin", big)}, R"(archive entry "x/big.bin" declares 17825792 bytes, above the 16777216-byte limit)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(staging());
    auto unpacked = unpack(c.items);
    ASSERT_FALSE(unpacked) << c.what;
    EXPECT_EQ(unpacked.error().message(), c.message) << c.what;
    // A refusal may leave files in the staging folder but nowhere else under the temporary folder;
    // a followed ../x would land beside it, in store/staging.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.is_regular_file() && entry.path() != zip()) {
        EXPECT_TRUE(entry.path().string().starts_with(staging().string())) << c.what << ": " << entry.path();
      }
    }
  }
}

TEST_F(LocalArchive, ContentThatInflatesPastItsDeclaredSizeIsRefused) {
  testing::write_zip(zip(), {file("x/plivor.json"), file("x/a.txt", std::string(4096, 'a'))});
  // The declared 10 bytes pass a check of the size field, so the 4096 real ones are noticed only
  // when the content is read.
  testing::patch_declared_size(zip(), "x/a.txt", 10);
  auto unpacked = unpack_written();
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().message(), R"(archive entry "x/a.txt" does not hold the byte count it declares; the archive is corrupt)");
  EXPECT_FALSE(fs::exists(staging() / "a.txt"));
}

// A stored archive of empty entries, written by hand: libzip takes a minute for thousands.
std::string empty_entries_zip(const std::vector<std::string>& names) {
  std::string local, central;
  // ZIP numbers are little-endian: 0x031E is written as the bytes 1E 03.
  auto u16 = [](std::string& out, std::uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8 & 0xFF); };
  auto u32 = [&](std::string& out, std::uint32_t v) { u16(out, v & 0xFFFF), u16(out, v >> 16); };
  for (const auto& name : names) {
    // Taken before the local header is appended. The local part opens the file, so its length so
    // far is the entry's file offset, which the central record needs.
    const auto offset = static_cast<std::uint32_t>(local.size());
    local += "PK\x03\x04";
    for (std::uint32_t v : {20u, 0u, 0u, 0u, 0u}) u16(local, v);  // version, flags, method, time, date
    // Zero is also the correct CRC-32 of empty content.
    for (int i = 0; i < 3; ++i) u32(local, 0);                    // crc, sizes
    u16(local, static_cast<std::uint32_t>(name.size()));
    u16(local, 0);
    local += name;
    central += "PK\x01\x02";
    u16(central, 0x031E);  // made by Unix
    for (std::uint32_t v : {20u, 0u, 0u, 0u, 0u}) u16(central, v);
    for (int i = 0; i < 3; ++i) u32(central, 0);
    u16(central, static_cast<std::uint32_t>(name.size()));
    for (int i = 0; i < 4; ++i) u16(central, 0);  // extra, comment, disk, internal attributes
    // The Unix mode sits in the upper 16 bits: 040755 marks a folder, 0100644 a regular file. The
    // "made by Unix" field above is what gives these bits that meaning.
    u32(central, name.ends_with('/') ? 040755u << 16 : 0100644u << 16);
    u32(central, offset);
    central += name;
  }
  std::string out = local + central;
  out += "PK\x05\x06";
  u16(out, 0), u16(out, 0);
  u16(out, static_cast<std::uint32_t>(names.size())), u16(out, static_cast<std::uint32_t>(names.size()));
  u32(out, static_cast<std::uint32_t>(central.size()));
  // The central directory follows the local part directly, so the length of the local part is its
  // offset.
  u32(out, static_cast<std::uint32_t>(local.size()));
  u16(out, 0);
  return out;
}

TEST_F(LocalArchive, TheEntryBoundCountsEveryEntry) {
  std::vector<std::string> names{"plivor.json"};
  // The manifest and 5199 folders make 5200 entries, which are accepted; one more folder is
  // refused. Folder entries count although they hold no file. The empty manifest passes too, since
  // unpacking does not parse it.
  for (int i = 1; i < 5200; ++i) names.push_back("d" + std::to_string(i) + "/");
  auto at_bound = unpack_local_plugin_archive(empty_entries_zip(names), staging());
  ASSERT_TRUE(at_bound) << at_bound.error().message();
  names.push_back("one-more/");
  fs::remove_all(staging());
  auto over = unpack_local_plugin_archive(empty_entries_zip(names), staging());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "the plugin folder holds more than 5000 files; keep plugins small");
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(LocalArchive, UnreadableEntriesAndForeignBytes) {
  // Entries are numbered from zero, so #1 is notes.txt. It lies outside x/, yet it refuses the
  // archive before the staging folder is made.
  auto encrypted = unpack({file("x/plivor.json"), {.name = "notes.txt", .content = "secret", .encrypted = true}});
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error().message(), "cannot read archive entry #1: the entry is encrypted");
  EXPECT_FALSE(fs::exists(staging()));

  const std::string text = "a text file given the extension .zip";
  auto foreign = unpack_local_plugin_archive(text, staging());
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().message().starts_with("selected ZIP is not a zip archive: ")) << foreign.error().message();
}

}  // namespace
}  // namespace plivor::store
