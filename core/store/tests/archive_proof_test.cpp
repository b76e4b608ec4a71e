/*
 * Builds small ZIP archives and checks that the listed plugin folder is unpacked into a staging
 * folder with the tree id git would give it, or that the archive is refused with the expected
 * error. The helpers for prefixes, path rules and entry modes are tested directly. The other tests
 * go through a fixture that writes the archive, runs the proof and can search the temporary folder
 * for stray files. Within a test, each proof uses the same archive path and staging path, so a
 * test removes the staging folder wherever leftovers could distort the next result.
 */
#include "core/store/archive_proof.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/files/temp_dir.hpp"
#include "core/store/git_tree.hpp"
#include "core/store/tests/store_fixture.hpp"
#include "core/store/tests/zip_fixture.hpp"
#include "core/store/zip_reader.hpp"

namespace plivor::store {
namespace {

namespace fs = std::filesystem;
using testing::ZipItem;
using testing::slurp;

// Must agree with the repository "plug" and the commit "c0ffee" that the fixture passes; an entry
// that doesn't start with this is refused as foreign.
constexpr std::string_view top = "plug-c0ffee/";
// 11 bytes long; several limits and byte totals below are worked out from this size.
const std::string manifest_text = R"({"id": "x"})";

std::string at_top(std::string_view rest) { return std::string(top) + std::string(rest); }

class ArchiveProof : public ::testing::Test {
 protected:
  fs::path zip() const { return dir_.path() / "archive.zip"; }
  // Not created by the fixture, so a successful proof has to make the missing parent folders
  // itself.
  fs::path staging() const { return dir_.path() / "store" / "staging" / "x"; }

  // Overwrites the archive but leaves the staging folder as the previous call left it.
  std::expected<ArchiveDigest, ArchiveError> prove(const std::vector<ZipItem>& items, std::string listed = "plugins/x",
                                                   ArchiveLimits limits = archive_limits) {
    testing::write_zip(zip(), items);
    return prove_written(std::move(listed), limits);
  }
  // Runs on whatever lies at the archive path, so a test can first patch the archive, replace it
  // with something else or leave it missing.
  std::expected<ArchiveDigest, ArchiveError> prove_written(std::string listed = "plugins/x",
                                                           ArchiveLimits limits = archive_limits) {
    return digest_plugin_archive({.archive = zip(),
                                  .repository = "plug",
                                  .commit = "c0ffee",
                                  .listed_path = std::move(listed),
                                  .staging = staging(),
                                  .limits = limits});
  }
  // Every file below the temporary folder but the archive and the staging folder.
  std::vector<fs::path> written_elsewhere() const {
    // Only regular files count, so the folders leading to the staging folder don't show up as
    // strays.
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      const fs::path& p = entry.path();
      if (p == zip() || !entry.is_regular_file()) continue;
      // A path below the staging folder gives a relative path such as "lib/util.py"; one beside it
      // has to climb and starts with "..".
      const auto rel = p.lexically_relative(staging());
      if (rel.empty() || *rel.begin() == "..") out.push_back(p);
    }
    return out;
  }

  files::TempDir dir_{"plivor-archive"};
};

// The default content is a single byte, which keeps the size sums in the limit tests easy to
// follow.
ZipItem file(std::string_view rest, std::string content = "x", std::uint32_t attributes = testing::unix_file) {
  return {.name = at_top(rest), .content = std::move(content), .attributes = attributes};
}
// The folder has to end with a slash, because the file name is appended as it is.
ZipItem manifest(std::string_view folder = "plugins/x/") { return file(std::string(folder) + "plivor.json", manifest_text); }

TEST(ArchivePrefixes, RepositoryTopAndPluginPrefix) {
  EXPECT_EQ(repository_name("someone/plug"), "plug");
  EXPECT_EQ(repository_name("a/b/plug"), "plug");
  EXPECT_EQ(repository_name("plug"), "plug");
  const std::string t = archive_top_prefix("plug", "c0ffee");
  EXPECT_EQ(t, top);
  // Slashes around the listed path don't matter: all four spellings give the same prefix with
  // exactly one slash at its end.
  for (const std::string_view listed : {"/plugins/x/", "plugins/x/", "plugins/x", "//plugins/x//"})
    EXPECT_EQ(archive_plugin_prefix(t, listed), "plug-c0ffee/plugins/x/") << listed;
  // A listing of "." means the repository root, so the plugin prefix is the top prefix alone.
  EXPECT_EQ(archive_plugin_prefix(t, "."), top);
}

// Device names are compared without regard to case and only up to the first dot: "nul.tar.gz" is
// refused, while "console.py" merely begins like one and passes. Only the digits 1 to 9 make a
// reserved port name, so "com0" and "COM10" are fine. The refused names also cover a C1 control
// character encoded as UTF-8 and a byte that isn't valid UTF-8.
TEST(ArchivePaths, ComponentRules) {
  for (const std::string_view safe : {"a", "src/main.py", "com0", "console.py", "CONX", ".gitignore", "CONIN$", "LPT0",
                                      "COM10", "\xc3\xa4pfel.py", "a b", "x/.y/z"})
    EXPECT_TRUE(is_safe_archive_path(safe)) << safe;
  for (const std::string_view unsafe :
       {"", "a/", "/a", "a//b", ".", "..", "a/../b", "./a", "con.py", "Aux", "nul.tar.gz", "COM1", "lpt9.txt", "prn",
        "x/CON/y", "a:b", "a\\b", "tab\there", "del\x7f", "c1\xc2\x85", "trailing ", "trailing.", "bad\xff"})
    EXPECT_FALSE(is_safe_archive_path(unsafe)) << unsafe;
}

// For a Unix maker the mode comes from the entry's own attributes. For MS-DOS it is built from two
// bits: 0x10 marks a folder and 0x01 read-only. The read-only mask 0555 also drops the file type
// bits, so 0x01 gives plain 0444 and 0x11 gives 0555. A Unix entry with zero attributes and an
// NTFS entry have no mode at all.
TEST(ZipEntryMode, UnixAndMsDosMakers) {
  EXPECT_EQ(zip_entry_mode(ZIP_OPSYS_UNIX, testing::unix_exec), 0100755u);
  EXPECT_EQ(zip_entry_mode(ZIP_OPSYS_DOS, 0x10), 040775u);
  EXPECT_EQ(zip_entry_mode(ZIP_OPSYS_DOS, 0x20), 0100664u);
  EXPECT_EQ(zip_entry_mode(ZIP_OPSYS_DOS, 0x01), 0100664u & 0555);
  EXPECT_EQ(zip_entry_mode(ZIP_OPSYS_DOS, 0x11), 040775u & 0555);
  EXPECT_EQ(zip_entry_mode(ZIP_OPSYS_UNIX, 0), std::nullopt);
  EXPECT_EQ(zip_entry_mode(ZIP_OPSYS_WINDOWS_NTFS, testing::unix_link), std::nullopt);
}

TEST_F(ArchiveProof, UnpacksTheListedFolderAndGivesGitsTreeId) {
  auto proof = prove({{.name = std::string(top)},
                      file("README.md", "outside"),
                      {.name = at_top("plugins/x/")},
                      manifest(),
                      file("plugins/x/main.py", "print(1)\n", testing::unix_exec),
                      file("plugins/x/lib/util.py", "u"),
                      {.name = at_top("plugins/x/empty/")},
                      file("plugins/x/sub/plivor.json", "not the manifest"),
                      file("plugins/y/other.py", "y")});
  ASSERT_TRUE(proof) << proof.error().message();
  // The expected id is computed from the four files alone. Git trees record no empty folders, so
  // "empty/" must not influence it.
  PluginTree expected;
  ASSERT_TRUE(insert_tree_file(expected, "plivor.json", manifest_text, false));
  ASSERT_TRUE(insert_tree_file(expected, "main.py", "print(1)\n", true));
  ASSERT_TRUE(insert_tree_file(expected, "lib/util.py", "u", false));
  ASSERT_TRUE(insert_tree_file(expected, "sub/plivor.json", "not the manifest", false));
  EXPECT_EQ(proof->tree, tree_id_hex(std::move(expected)));
  // The nested "sub/plivor.json" is an ordinary file; only the one directly in the listed folder
  // is reported as the manifest.
  EXPECT_EQ(proof->manifest, manifest_text);
  EXPECT_EQ(proof->file_count, 4u);
  // The manifest plus 9 bytes of main.py, 1 of util.py and 16 of the nested plivor.json; README.md
  // and the file of plugin y aren't counted.
  EXPECT_EQ(proof->byte_total, manifest_text.size() + 9 + 1 + 16);
  EXPECT_EQ(slurp(staging() / "main.py"), "print(1)\n");
  EXPECT_EQ(slurp(staging() / "lib" / "util.py"), "u");
  struct stat st {};
  ASSERT_EQ(::stat((staging() / "main.py").c_str(), &st), 0);
  // The executable bit has to reach the disk as well as the tree id.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(staging() / "empty"));
  EXPECT_FALSE(fs::exists(staging() / "other.py"));
  EXPECT_TRUE(written_elsewhere().empty());
}

TEST_F(ArchiveProof, RootListingUnpacksTheWholeRepository) {
  auto proof = prove({file("plivor.json", manifest_text), file("a/b.py", "b")}, ".");
  ASSERT_TRUE(proof) << proof.error().message();
  EXPECT_EQ(proof->file_count, 2u);
  EXPECT_EQ(slurp(staging() / "a" / "b.py"), "b");
}

// The name decides that "run.cmd" is a file, yet its 0x10 attribute yields mode 040775, whose
// execute bits make it executable in the tree. 0x21 includes the read-only bit and yields 0444,
// which has none.
TEST_F(ArchiveProof, MsDosEntriesAreExecutableOnlyWithTheFolderAttribute) {
  auto proof = prove({manifest(),
                      {.name = at_top("plugins/x/run.cmd"), .content = "r", .maker = ZIP_OPSYS_DOS, .attributes = 0x10},
                      {.name = at_top("plugins/x/plain.txt"), .content = "p", .maker = ZIP_OPSYS_DOS, .attributes = 0x21}});
  ASSERT_TRUE(proof) << proof.error().message();
  PluginTree expected;
  ASSERT_TRUE(insert_tree_file(expected, "plivor.json", manifest_text, false));
  ASSERT_TRUE(insert_tree_file(expected, "run.cmd", "r", true));
  ASSERT_TRUE(insert_tree_file(expected, "plain.txt", "p", false));
  EXPECT_EQ(proof->tree, tree_id_hex(std::move(expected)));
}

struct Refusal {
  std::string label;
  std::vector<ZipItem> items;
  std::string message;
  // A case that names no limits runs with the real ones.
  ArchiveLimits limits = archive_limits;
};

TEST_F(ArchiveProof, RefusalsNameTheEntry) {
  // The limit cases go over by exactly one. The manifest counts as a file, so with a, b and c
  // there are 4 against 3. The folders lib, lib/a and c make 3 against 2. The deep path has 17
  // components below the plugin folder. In the total case 11 + 40 bytes fill the limit and the one
  // byte of "b" breaks it. With the 11-byte file limit the manifest just fits and "big", at 12,
  // doesn't. A symlink is refused even outside the listed folder, where nothing would be unpacked.
  const std::vector<Refusal> cases{
      {"symlink in the folder",
       {manifest(), file("plugins/x/link", "main.py", testing::unix_link)},
       "archive entry \"plug-c0ffee/plugins/x/link\" is a symlink; symlinks cannot be installed"},
      {"symlink outside the folder",
       {file("docs/link", "../..", testing::unix_link), manifest()},
       "archive entry \"plug-c0ffee/docs/link\" is a symlink; symlinks cannot be installed"},
      {"dot-dot",
       {manifest(), file("plugins/x/../../evil.py")},
       "archive entry \"plug-c0ffee/plugins/x/../../evil.py\" has an unsafe path (absolute, \"..\", or a reserved name); "
       "refusing it"},
      {"reserved name",
       {manifest(), file("plugins/x/con.py")},
       "archive entry \"plug-c0ffee/plugins/x/con.py\" has an unsafe path (absolute, \"..\", or a reserved name); refusing it"},
      {"another repository",
       {{.name = "other-c0ffee/plugins/x/plivor.json", .content = manifest_text}},
       "archive entry \"other-c0ffee/plugins/x/plivor.json\" lies outside \"plug-c0ffee/\"; this is not GitHub's archive "
       "of that commit"},
      {"duplicate by case",
       {manifest(), file("plugins/x/README.md"), file("plugins/x/readme.md")},
       "archive entry \"plug-c0ffee/plugins/x/readme.md\" collides with another entry once names are case-folded"},
      {"duplicate by Unicode case",
       {manifest(), file("plugins/x/\xc3\x84pfel.py"), file("plugins/x/\xc3\xa4pfel.py")},
       "archive entry \"plug-c0ffee/plugins/x/\xc3\xa4pfel.py\" collides with another entry once names are case-folded"},
      {"only a capitalised manifest",
       {file("plugins/x/Plivor.json", manifest_text), file("plugins/x/sub/plivor.json", manifest_text)},
       "the archive holds no \"plug-c0ffee/plugins/x/plivor.json\"; the listed folder is not in this commit"},
      {"one file too many",
       {manifest(), file("plugins/x/a"), file("plugins/x/b"), file("plugins/x/c")},
       "the plugin folder holds more than 3 files; keep plugins small",
       {.max_files = 3}},
      {"one folder too many",
       {manifest(), file("plugins/x/lib/a/b.txt"), file("plugins/x/c/d.txt")},
       "the plugin folder holds more than 2 directories; keep plugins small",
       {.max_folders = 2}},
      {"too deep",
       {manifest(), file("plugins/x/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17.txt")},
       "archive entry \"plug-c0ffee/plugins/x/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17.txt\" nests deeper than allowed"},
      {"too much in all",
       {manifest(), file("plugins/x/a", std::string(40, 'a')), file("plugins/x/b", "b")},
       "the plugin folder unpacks to more than " + std::to_string(manifest_text.size() + 40) + " bytes; refusing it",
       {.max_total_bytes = manifest_text.size() + 40}},
      {"too large",
       {manifest(), file("plugins/x/big", std::string(12, 'b'))},
       "archive entry \"plug-c0ffee/plugins/x/big\" declares 12 bytes, above the 11-byte limit",
       {.max_file_bytes = 11}},
  };
  for (const auto& c : cases) {
    auto proof = prove(c.items, "plugins/x", c.limits);
    ASSERT_FALSE(proof) << c.label;
    EXPECT_EQ(proof.error().message(), c.message) << c.label;
    EXPECT_TRUE(written_elsewhere().empty()) << c.label;
    // Whatever a refused archive left staged must not reach the next case.
    fs::remove_all(staging());
  }
}

TEST_F(ArchiveProof, LimitsHoldAtTheirBoundary) {
  // The archive below meets each limit exactly: 3 files with the manifest, the 2 folders lib and
  // lib/a, a largest file of 11 bytes, and 11 + 10 + 10 = 31 bytes in all.
  const ArchiveLimits small{.max_files = 3, .max_folders = 2, .max_file_bytes = manifest_text.size(),
                            .max_total_bytes = manifest_text.size() + 20};
  auto proof = prove({manifest(), file("plugins/x/lib/a/b.txt", std::string(10, 'b')), file("plugins/x/c", std::string(10, 'c'))},
                     "plugins/x", small);
  ASSERT_TRUE(proof) << proof.error().message();
  EXPECT_EQ(proof->byte_total, manifest_text.size() + 20);
  // 16 components pass.
  EXPECT_TRUE(prove({manifest(), file("plugins/x/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16.txt")}));
}

// A size of exactly 16 MiB passes the real limit; one byte more is refused before any of it is
// read.
TEST_F(ArchiveProof, SixteenMebibytesPassOneMoreByteIsRefused) {
  const std::string exact(archive_limits.max_file_bytes, 'z');
  ASSERT_TRUE(prove({manifest(), file("plugins/x/big", exact)}));
  // Without this, "big" from the accepted archive would still be there and the last check would
  // fail.
  fs::remove_all(staging());
  auto over = prove({manifest(), file("plugins/x/big", exact + "z")});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(),
            "archive entry \"plug-c0ffee/plugins/x/big\" declares 16777217 bytes, above the 16777216-byte limit");
  EXPECT_FALSE(fs::exists(staging() / "big"));
}

TEST_F(ArchiveProof, ContentThatLiesAboutItsSizeIsRefused) {
  for (const std::int32_t method : {ZIP_CM_DEFLATE, ZIP_CM_STORE}) {
    // The content is 6 bytes long, so the declared size is once one too small and once one too
    // large.
    for (const std::uint32_t declared : {5u, 7u}) {
      // Written anew in each round, since the patch below changes the archive file itself.
      testing::write_zip(zip(), {manifest(), {.name = at_top("plugins/x/a.txt"), .content = "123456", .method = method}});
      testing::patch_declared_size(zip(), at_top("plugins/x/a.txt"), declared);
      auto proof = prove_written();
      ASSERT_FALSE(proof) << method << " " << declared;
      EXPECT_EQ(proof.error().message(),
                "archive entry \"plug-c0ffee/plugins/x/a.txt\" does not hold the byte count it declares; the archive is corrupt")
          << method << " " << declared;
      fs::remove_all(staging());
    }
  }
}

TEST_F(ArchiveProof, DamagedDataFailsItsChecksum) {
  testing::write_zip(zip(), {manifest(), file("plugins/x/a.txt", "123456")});
  // The content and its declared size stay right; only the recorded checksum is wrong, so the
  // error comes from the checksum comparison.
  testing::patch_crc(zip(), at_top("plugins/x/a.txt"), 0x12345678);
  auto proof = prove_written();
  ASSERT_FALSE(proof);
  EXPECT_EQ(proof.error().kind, ArchiveError::Kind::Io);
  // Here the error's path holds the entry's name in the archive, not a file on disk.
  EXPECT_EQ(proof.error().path, at_top("plugins/x/a.txt"));
}

TEST_F(ArchiveProof, EncryptedOrUnsupportedEntriesAreNamedByIndex) {
  // libzip can be built without this cipher, and then the fixture couldn't write the entry, so the
  // part is skipped. The same goes for bzip2 below.
  if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
    auto proof = prove({manifest(), {.name = at_top("plugins/x/a.txt"), .content = "a", .encrypted = true}});
    ASSERT_FALSE(proof);
    EXPECT_EQ(proof.error().kind, ArchiveError::Kind::Entry);
    // Entries are numbered from zero: the manifest is #0 and the encrypted file #1. In the bzip2
    // archive another file stands between them, which makes it #2.
    EXPECT_TRUE(proof.error().message().starts_with("cannot read archive entry #1: ")) << proof.error().message();
  }
  if (zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
    auto proof = prove({manifest(), file("plugins/x/b.txt"), {.name = at_top("plugins/x/a.txt"), .content = "a", .method = ZIP_CM_BZIP2}});
    ASSERT_FALSE(proof);
    EXPECT_TRUE(proof.error().message().starts_with("cannot read archive entry #2: ")) << proof.error().message();
  }
}

TEST_F(ArchiveProof, FilesThatAreNoZipArchive) {
  auto missing = prove_written();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ArchiveError::Kind::Open);
  EXPECT_TRUE(missing.error().message().starts_with("cannot open " + zip().string() + ": ")) << missing.error().message();
  testing::put(zip(), "not a zip at all");
  auto text = prove_written();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, ArchiveError::Kind::NotAZip);
  EXPECT_TRUE(text.error().message().starts_with(zip().string() + " is not a zip archive: ")) << text.error().message();
  // mkfifo fails on a path that exists, so the text file has to go first.
  fs::remove(zip());
  ASSERT_EQ(::mkfifo(zip().c_str(), 0600), 0);
  auto fifo = prove_written();  // refused at once, never waiting for a writer
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().kind, ArchiveError::Kind::Open);
}

// A link planted in the staging folder is never written through.
TEST_F(ArchiveProof, StagedWritesStayInsideTheStagingFolder) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(staging());
  fs::create_directory_symlink(outside, staging() / "lib");
  // The link's target doesn't exist, so a write that followed the link would create target.py in
  // the outside folder.
  fs::create_symlink(outside / "target.py", staging() / "main.py");
  auto proof = prove({manifest(), file("plugins/x/lib/evil.py", "e")});
  ASSERT_FALSE(proof);
  EXPECT_EQ(proof.error().kind, ArchiveError::Kind::Io);
  // A failed write names the path in the staging folder, unlike the checksum failure, which names
  // the archive entry.
  EXPECT_EQ(proof.error().path, staging() / "lib" / "evil.py");
  // Calls the writer directly to cover a link as the last component; the proof above met one as a
  // parent folder.
  auto direct = write_staged_file(staging(), "main.py", "m", false);
  ASSERT_FALSE(direct);
  // Holds for both attempts: neither evil.py nor target.py was created through a link.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(write_staged_file(staging(), "a/../b", "m", false));
  // A file already there is replaced.
  ASSERT_TRUE(write_staged_file(staging(), "new/file.txt", "one", false));
  // "new" already exists at this point, so an existing parent folder must be accepted too.
  ASSERT_TRUE(write_staged_file(staging(), "new/file.txt", "two", false));
  EXPECT_EQ(slurp(staging() / "new" / "file.txt"), "two");
}

}  // namespace
}  // namespace plivor::store
