/*
 * Exercises the theme folder through real files: canonical text, writing, undoing, sweeping,
 * deleting and loading. Each test has its own temporary folder, and failures of the disk are
 * simulated by swapping the function that writes the file. A write returns a record with the path,
 * the new bytes, the previous bytes and a generation; undo takes that record and acts only while
 * the file is still what the write left. Errors are compared as full texts where the store decides
 * the wording, and by prefix where the system or the validator does.
 */
#include "core/theme_store/theme_file_store.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "core/files/temp_dir.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/logging/capture.hpp"
#include "core/theme_store/tests/theme_test_support.hpp"

namespace plivor::themes {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;

ThemeDocument doc_with_accent(const std::string& accent) {
  ThemeDocument doc;
  doc.tokens["--pv-accent"] = accent;
  return doc;
}

class ThemeFileStore : public ::testing::Test {
 protected:
  // The writer is set for the whole process, not for one store, so it is reset here even when an
  // assertion leaves a test early; nullptr brings the real one back.
  void TearDown() override { detail::set_theme_file_writer(nullptr); }
  fs::path file(const std::string& name) const { return theme_file_path(dir_.path(), name); }
  // Takes a result of any value type whose error has text(). A success gives a fixed string, so a
  // call that should have failed shows up as a plain mismatch.
  std::string error_text(const auto& result) const { return result ? std::string("<no error>") : result.error().text(); }
  // GoogleTest builds a new fixture for each test, so no test sees files left by another.
  files::TempDir dir_{"plivor-theme-store"};
};

TEST_F(ThemeFileStore, CanonicalForm) {
  ThemeDocument doc;
  doc.tokens = {{"--pv-text", "#fff"}, {"--pv-accent", "caf\xC3\xA9 \"q\""}};
  // The fields are set out of order on purpose; the text must list them sorted.
  doc.meta.version = "1.0";
  doc.meta.name = "N";
  doc.meta.author = "A";
  doc.meta.description = "D";
  doc.settings = {{"zOrder", "bottom"}, {"layout.dividerRatio", 0.25}, {"layout.margin", 4}};
  // The form is fixed to the byte: sorted keys, two-space indentation, non-ASCII text left
  // unescaped and a final line break.
  EXPECT_EQ(*serialize_theme_document(doc),
            "{\n"
            "  \"--pv-accent\": \"caf\xC3\xA9 \\\"q\\\"\",\n"
            "  \"--pv-text\": \"#fff\",\n"
            "  \"meta\": {\n    \"author\": \"A\",\n    \"description\": \"D\",\n    \"name\": \"N\",\n    \"version\": \"1.0\"\n  },\n"
            "  \"settings\": {\n    \"layout.dividerRatio\": 0.25,\n    \"layout.margin\": 4,\n    \"zOrder\": \"bottom\"\n  }\n"
            "}\n");
  // Unset meta fields and an empty settings map leave no trace in the text; a document with
  // nothing in it becomes "{}".
  ThemeDocument named;
  named.meta.name = "Only";
  EXPECT_EQ(*serialize_theme_document(named), "{\n  \"meta\": {\n    \"name\": \"Only\"\n  }\n}\n");
  EXPECT_EQ(*serialize_theme_document(ThemeDocument{}), "{}\n");

  // One bad token and one setting that themes may not change: the serialiser checks the document
  // itself and reports both problems, so invalid content never becomes text.
  ThemeDocument bad = doc_with_accent("red; x");
  bad.settings = {{"language", "de"}};
  const auto refused = serialize_theme_document(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ThemeIoError::Kind::InvalidDocument);
  EXPECT_EQ(refused.error().messages.size(), 2u);
}

TEST_F(ThemeFileStore, NamesThatCannotBeWritten) {
  for (const char* name : {"My-Theme", "", "a.b", "caf\xC3\xA9", "a b"}) {
    // Overwrite is on, which shows that permission to replace does not relax the rule for names.
    EXPECT_EQ(error_text(write_theme_file(dir_.path(), name, doc_with_accent("red"), true)),
              "theme name \"" + std::string(name) + "\" must be non-empty and contain only [a-z0-9-]");
  }
  // Built-in names are refused with and without overwrite.
  for (bool overwrite : {false, true}) {
    EXPECT_EQ(error_text(write_theme_file(dir_.path(), "topbar", doc_with_accent("red"), overwrite)),
              "\"topbar\" is a compiled-in theme and read-only");
  }
  // The checks run before anything is created, so a refused write leaves not even the folder
  // behind.
  EXPECT_FALSE(fs::exists(dir_.path() / "themes"));
  // The first 40 characters are 24 of "invalid theme document: ", 14 of "invalid token " and the
  // opening quote with one dash; the validator's own wording stays out of the comparison.
  EXPECT_EQ(error_text(write_theme_file(dir_.path(), "x", doc_with_accent("red;"), false)).substr(0, 40),
            "invalid theme document: invalid token \"-");
  EXPECT_FALSE(fs::exists(dir_.path() / "themes"));
}

TEST_F(ThemeFileStore, ExistingFileNeedsOverwriteAndTheRecordKeepsItsBytes) {
  const auto first = write_theme_file(dir_.path(), "night", doc_with_accent("red"), false);
  ASSERT_TRUE(first) << error_text(first);
  EXPECT_EQ(first->path, file("night"));
  EXPECT_EQ(first->written, file_text(file("night")));
  // No earlier file existed, so there are no previous bytes; undo must then delete the file, not
  // restore it.
  EXPECT_FALSE(first->previous);
  EXPECT_EQ(error_text(write_theme_file(dir_.path(), "night", doc_with_accent("blue"), false)),
            "a theme named \"night\" already exists");
  const auto second = write_theme_file(dir_.path(), "night", doc_with_accent("blue"), true);
  ASSERT_TRUE(second);
  // Also shows that the refused write in between left the file alone: the bytes replaced are still
  // those of the first write.
  EXPECT_EQ(second->previous, first->written);
  // Generations grow from write to write, so the later of two records for one file can be told.
  EXPECT_GT(second->generation, first->generation);
  EXPECT_EQ(file_text(file("night")), "{\n  \"--pv-accent\": \"blue\"\n}\n");
  // Only the theme file is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "themes"), fs::directory_iterator()), 1);
}

// Each case writes once, may change the file afterwards, and then undoes the first write. Undo
// reports false, not an error, when the file has moved on, and it must then leave the newer bytes
// in place.
TEST_F(ThemeFileStore, UndoRestoresOnlyWhatThisWriteLeft) {
  enum class Then { nothing, write_again, hand_edit, longer_edit };
  const struct {
    const char* label;
    bool existed;
    Then then;
    bool undone;
  } cases[] = {
      {"new file", false, Then::nothing, true},
      {"overwrite", true, Then::nothing, true},
      {"written twice", false, Then::write_again, false},
      {"hand edit", true, Then::hand_edit, false},
      {"longer hand edit", false, Then::longer_edit, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The three spaces are not canonical, so the restore passes only if it puts back the raw bytes
    // and not a newly serialised document.
    const std::string old_bytes = "{\"--pv-accent\":   \"old\"}";
    // Clears the file of the previous case, since all cases share one folder and the name "t".
    fs::remove_all(dir_.path() / "themes");
    if (c.existed) put_file(file("t"), old_bytes);
    const auto write = write_theme_file(dir_.path(), "t", doc_with_accent("new"), true);
    ASSERT_TRUE(write);
    std::string expected_after;
    if (c.then == Then::write_again) {
      // The second write goes through the store and supersedes the first record, unlike the edits
      // below, which bypass the store.
      ASSERT_TRUE(write_theme_file(dir_.path(), "t", doc_with_accent("newer"), true));
      expected_after = file_text(file("t"));
    } else if (c.then != Then::nothing) {
      // The longer edit keeps all written bytes and adds one space, so comparing only the written
      // length would miss it.
      expected_after = c.then == Then::hand_edit ? "{\"--pv-accent\": \"edited\"}" : write->written + " ";
      put_file(file("t"), expected_after);
    }
    const auto undone = undo_theme_file_write(*write);
    ASSERT_TRUE(undone) << error_text(undone);
    // The outer result tells whether undo ran without an I/O error, the inner bool whether it
    // changed anything.
    EXPECT_EQ(*undone, c.undone);
    if (!c.undone) {
      EXPECT_EQ(file_text(file("t")), expected_after);
    } else if (c.existed) {
      EXPECT_EQ(file_text(file("t")), old_bytes);
    } else {
      EXPECT_FALSE(fs::exists(file("t")));
    }
    EXPECT_FALSE(*undo_theme_file_write(*write));  // a record is undone at most once
  }
}

TEST_F(ThemeFileStore, FailedReplaceLeavesTheOldBytesAndTheRegistry) {
  // Made with the real writer, so there are old bytes and a live record that the failures below
  // must not disturb.
  const auto first = write_theme_file(dir_.path(), "t", doc_with_accent("old"), false);
  ASSERT_TRUE(first);
  detail::set_theme_file_writer([](const fs::path& target, std::string_view) -> std::expected<void, files::WriteError> {
    return std::unexpected(files::WriteError{target, files::WriteStep::rename, std::make_error_code(std::errc::is_a_directory)});
  });
  // Overwrite has to be on: without it the call would stop at the existing file and never reach
  // the writer.
  EXPECT_EQ(error_text(write_theme_file(dir_.path(), "t", doc_with_accent("new"), true)),
            "cannot replace " + file("t").string() + ": Is a directory");
  // The message names the temporary file that was being written, not a made-up name.
  detail::set_theme_file_writer([](const fs::path& target, std::string_view) -> std::expected<void, files::WriteError> {
    return std::unexpected(files::WriteError{target, files::WriteStep::write, std::make_error_code(std::errc::no_space_on_device),
                                             target.parent_path() / ".t.json.tmp-1-2-3"});
  });
  EXPECT_EQ(error_text(write_theme_file(dir_.path(), "t", doc_with_accent("new"), true)),
            "cannot write " + (file("t").parent_path() / ".t.json.tmp-1-2-3").string() + ": No space left on device");
  // The temporary file could not be created, so the message names the theme file although the
  // error carries a temporary path.
  detail::set_theme_file_writer([](const fs::path& target, std::string_view) -> std::expected<void, files::WriteError> {
    return std::unexpected(files::WriteError{target, files::WriteStep::create_temp, std::make_error_code(std::errc::read_only_file_system),
                                             target.parent_path() / ".t.json.tmp-1-2-4"});
  });
  EXPECT_EQ(error_text(write_theme_file(dir_.path(), "t", doc_with_accent("new"), true)),
            "cannot write " + file("t").string() + ": Read-only file system");
  detail::set_theme_file_writer(nullptr);
  // After three failed replacements the file still holds the text of the first write.
  EXPECT_EQ(file_text(file("t")), first->written);
  // The first write is still this process's latest write of the file, so it can be undone.
  EXPECT_TRUE(*undo_theme_file_write(*first));
  EXPECT_FALSE(fs::exists(file("t")));
}

TEST_F(ThemeFileStore, FirstWriteSweepsWhatKilledWritesLeft) {
  // The child ends at once and is then reaped, which gives the number of a process that no longer
  // exists. Without the wait it would remain as a zombie and its number would still be in use.
  const pid_t ended = ::fork();
  // _exit skips the exit handlers and buffered output copied from the test process.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const fs::path folder = dir_.path() / "themes";
  const std::string dead = std::to_string(ended), self = std::to_string(::getpid());
  // The number after "tmp-" is that of the writing process. Two names carry the ended one and must
  // go, including the one for "ocean", a theme this test does not write; the third belongs to this
  // running process, and the last is not for a theme file.
  for (const std::string& name : {".ocean.json.tmp-" + dead + "-1-0", ".t.json.tmp-" + dead + "-1-1",
                                 ".ocean.json.tmp-" + self + "-1-2", ".notes.txt.tmp-" + dead + "-1-3"}) {
    put_file(folder / name, "{}");
  }
  // The sweep is not called directly: this write must trigger it.
  ASSERT_TRUE(write_theme_file(dir_.path(), "t", doc_with_accent("red"), false));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  // A write in progress in a running process and files of other names stay.
  EXPECT_EQ(left, (std::set<std::string>{"t.json", ".ocean.json.tmp-" + self + "-1-2", ".notes.txt.tmp-" + dead + "-1-3"}));
}

TEST_F(ThemeFileStore, TheStartUpSweepRemovesWhatKilledWritesLeftWithoutAWrite) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const fs::path folder = dir_.path() / "themes";
  const std::string dead = std::to_string(ended);
  put_file(folder / (".ocean.json.tmp-" + dead + "-1-0"), "{}");
  // A finished theme file lies beside the leftover and must survive the sweep.
  put_file(folder / "ocean.json", "{}");
  sweep_theme_store_temporaries(dir_.path());
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"ocean.json"}));
  sweep_theme_store_temporaries(dir_.path() / "none");  // no themes folder: nothing to do
}

TEST_F(ThemeFileStore, FolderAndReadFailures) {
  // A regular file holds the name of the folder, so the folder cannot be created. The text after
  // the colon comes from the system, so only the prefix is compared.
  put_file(dir_.path() / "themes", "a file where the folder belongs");
  EXPECT_TRUE(error_text(write_theme_file(dir_.path(), "t", doc_with_accent("red"), false))
                  .starts_with("cannot create theme directory " + (dir_.path() / "themes").string() + ": "));
  fs::remove(dir_.path() / "themes");
  fs::create_directories(file("t"));  // a folder in place of the theme file
  // An overwrite first reads the bytes it is about to replace, so it fails with a read error
  // before anything is written.
  EXPECT_EQ(error_text(write_theme_file(dir_.path(), "t", doc_with_accent("red"), true)),
            "cannot read " + file("t").string() + ": not a regular file");
  EXPECT_EQ(error_text(load_theme_document(dir_.path(), "t")), "cannot read " + file("t").string() + ": not a regular file");
}

TEST_F(ThemeFileStore, DeleteRefusesBuiltInsAndDropsTheReceipt) {
  // A well-formed name without a file gives "no drop-in theme"; the capital letter in the next
  // call fails the name rule instead.
  EXPECT_EQ(error_text(delete_dropin_theme(dir_.path(), "gone")), "no drop-in theme \"gone\"");
  EXPECT_EQ(error_text(delete_dropin_theme(dir_.path(), "Gone")),
            "theme name \"Gone\" must be non-empty and contain only [a-z0-9-]");
  // A file placed by hand under a built-in name does not make that name deletable, and the file
  // stays.
  put_file(file("paper"), R"({"--pv-accent": "red"})");
  EXPECT_EQ(error_text(delete_dropin_theme(dir_.path(), "paper")), "\"paper\" is a compiled-in theme and read-only");
  EXPECT_TRUE(fs::exists(file("paper")));

  const auto write = write_theme_file(dir_.path(), "ocean", doc_with_accent("red"), false);
  ASSERT_TRUE(write);
  // Both themes share this receipt, so only the key tells the entry to remove from the one to
  // keep.
  const std::string theme_receipt = R"({"repoId": 1, "nameWithOwner": "o/r", "path": "t.json", "version": "2", "commit": "c",)"
                                    R"( "sourceSha256": "s", "writtenSha256": "w", "installedAt": 5})";
  put_file(dir_.path() / "store" / "installed.json",
           R"({"schema": 1, "themes": {"ocean": )" + theme_receipt + R"(, "sand": )" + theme_receipt + "}}");
  ASSERT_TRUE(delete_dropin_theme(dir_.path(), "ocean"));
  EXPECT_FALSE(fs::exists(file("ocean")));
  // The delete rewrites the whole file in its canonical form: "ocean" is gone, "sand" keeps its
  // fields, and an empty "plugins" map appears although the input had none.
  EXPECT_EQ(file_text(dir_.path() / "store" / "installed.json"),
            "{\n  \"schema\": 1,\n  \"plugins\": {},\n  \"themes\": {\n    \"sand\": {\n      \"repoId\": 1,\n"
            "      \"nameWithOwner\": \"o/r\",\n      \"path\": \"t.json\",\n      \"version\": \"2\",\n"
            "      \"commit\": \"c\",\n      \"sourceSha256\": \"s\",\n      \"writtenSha256\": \"w\",\n"
            "      \"installedAt\": 5\n    }\n  }\n}\n");
  // The delete forgot the write, so a later file of that name is not undone by the old record.
  put_file(file("ocean"), write->written);
  // The file holds exactly the bytes of the old record, so a comparison of bytes alone would have
  // deleted it.
  EXPECT_FALSE(*undo_theme_file_write(*write));
  EXPECT_TRUE(fs::exists(file("ocean")));
}

TEST_F(ThemeFileStore, LoadGivesTheCompleteDocument) {
  const BundledTheme& base = *find_bundled_theme("default");
  const auto plain = load_theme_document(dir_.path(), "default");
  ASSERT_TRUE(plain) << error_text(plain);
  // Loading returns font tokens in canonical form, so the expected map has to go through the same
  // function before it is compared.
  TokenMap canonical = base.document.tokens;
  fonts::canonicalize_font_tokens(canonical);
  EXPECT_EQ(plain->tokens, canonical);
  EXPECT_EQ(plain->settings, base.document.settings);
  EXPECT_TRUE(plain->meta.empty());

  put_file(file("night"), R"({"--pv-accent": "#010203", "--night-glow": "1px", "meta": {"name": "Night"},
                              "settings": {"layout.margin": 2}})");
  const auto night = load_theme_document(dir_.path(), "night");
  ASSERT_TRUE(night) << error_text(night);
  // Of the two tokens in the file, the accent replaces one of the default theme and only the glow
  // is new, hence one more than the base.
  EXPECT_EQ(night->tokens.size(), canonical.size() + 1);
  EXPECT_EQ(night->tokens.at("--pv-accent"), "#010203");
  EXPECT_EQ(night->tokens.at("--pv-text"), canonical.at("--pv-text"));
  // Settings merge by path: the margin comes from the file and the other entries stay as in the
  // default theme.
  nlohmann::json settings = base.document.settings;
  settings["layout.margin"] = 2;
  EXPECT_EQ(night->settings, settings);
  EXPECT_EQ(night->meta.name, "Night");

  // A patch of a built-in puts the built-in's own settings between default's and its own.
  const auto terminal = load_theme_document(dir_.path(), "terminal");
  ASSERT_TRUE(terminal);
  EXPECT_EQ(terminal->settings, find_bundled_theme("terminal")->document.settings);

  EXPECT_EQ(error_text(load_theme_document(dir_.path(), "absent")), "no theme \"absent\"");
  // One token is valid, but a single bad one refuses the whole document; the good part is not
  // loaded alone.
  put_file(file("broken"), R"({"--pv-accent": "red", "--pv-text": 1})");
  EXPECT_EQ(error_text(load_theme_document(dir_.path(), "broken")),
            "invalid theme document: token \"--pv-text\" must have a string value");
  // E9 starts a three-byte sequence in UTF-8, and the quote after it cannot continue one. The
  // failure counts as a read error, not as an invalid document.
  put_file(file("latin"), "{\"--pv-accent\": \"caf\xE9\"}");
  EXPECT_EQ(error_text(load_theme_document(dir_.path(), "latin")),
            "cannot read " + file("latin").string() + ": stream did not contain valid UTF-8");
}

TEST_F(ThemeFileStore, LockIsReleasedByItsGuard) {
  auto lock = theme_io_lock();
  EXPECT_TRUE(lock.owns_lock());
  // The lock is handed over by move, so this variable must not be used as its owner afterwards.
  // The write that follows shows that the store still works on the same thread.
  release_theme_io_lock(std::move(lock));
  EXPECT_TRUE(write_theme_file(dir_.path(), "after", doc_with_accent("red"), false));
}

TEST(ThemeIoErrorText, DiagnosticFormNamesTheFields) {
  // debug() shows the kind with its named, quoted fields, while text() gives the sentence for
  // readers.
  EXPECT_EQ(ThemeIoError::io("read", "/x/t.json", "boom").debug(),
            R"(Io { action: "read", path: "/x/t.json", source: "boom" })");
  // Several messages are joined with "; " and no path is named; the parse error below names the
  // file.
  EXPECT_EQ(ThemeIoError::invalid_document({"a", "b"}).text(), "invalid theme document: a; b");
  EXPECT_EQ(ThemeIoError::parse("/x/t.json", "trailing characters at line 1 column 4").text(),
            "invalid theme document /x/t.json: trailing characters at line 1 column 4");
  EXPECT_EQ(ThemeIoError::serialize("theme metadata", "e").text(), "cannot serialize theme metadata: e");
}

}  // namespace
}  // namespace plivor::themes
