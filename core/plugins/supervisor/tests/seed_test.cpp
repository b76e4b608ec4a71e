/*
 * Checks how bundled plugins are copied into the data folder at a start and how the record in
 * cache/seed.json steers later starts. A separate SipHash and stream builder supply the expected
 * fingerprints. The fixture puts a bundled folder and a data folder in one temporary directory; a
 * test fills them, runs the seeding and compares case letters, copied files, log entries and the
 * record. The record outlives a run, so the later part of the main test depends on what its first
 * run left. The remaining tests cover reading and printing the record and clearing temporary files
 * of ended processes.
 */
#include "core/plugins/supervisor/seed.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>

#include <gtest/gtest.h>

#include "core/plugins/supervisor/plugin_tree.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

namespace fs = std::filesystem;

// SipHash with c compression and d finalisation rounds, written from the paper, so the
// fingerprint is checked against something that shares no code with it.
std::uint64_t siphash(std::string_view data, int c, int d, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
    v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
  };
  // Reads n bytes from at as a little-endian number, whatever the byte order of the machine; n is
  // at most 8, and 0 gives 0.
  auto word = [&](std::size_t at, std::size_t n) {
    std::uint64_t m = 0;
    // The cast to unsigned char comes first because a plain char of 0xff may be negative and would
    // widen to a word full of ones.
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
    return m;
  };
  auto absorb = [&](std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < c; ++i) round();
    v0 ^= m;
  };
  // Length rounded down to whole words: 15 bytes give 8, leaving a tail of 7.
  const std::size_t full = data.size() / 8 * 8;
  for (std::size_t at = 0; at < full; at += 8) absorb(word(at, 8));
  // The closing word is absorbed even when no tail is left. The tail has at most 7 bytes, so the
  // top byte is free for the length modulo 256: 300 bytes leave a tail of 4 and put 44 (300 - 256)
  // on top.
  absorb(word(full, data.size() - full) | (std::uint64_t(data.size()) << 56));
  v2 ^= 0xff;
  for (int i = 0; i < d; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// The stream of a folder: {relative path with "\"} 0xFF {length, 64-bit little endian} {bytes}
// per file, files in path order, given as (relative path, content) pairs.
std::uint64_t expected_fingerprint(std::vector<std::pair<std::vector<std::string>, std::string>> files) {
  // Paths compare part by part, not as joined text. {"lib", "util.py"} goes before {"lib-z", "x"}
  // because "lib" is a prefix of "lib-z"; joined with "\" the order would flip, since "-" sorts
  // before "\".
  std::sort(files.begin(), files.end());
  std::string stream;
  for (const auto& [parts, content] : files) {
    for (std::size_t i = 0; i < parts.size(); ++i) stream += (i ? "\\" : "") + parts[i];
    // 0xFF does not occur in UTF-8 text, so it marks the end of such a path without ambiguity.
    stream += '\xff';
    // The length comes before the bytes so that content cannot run into the next path unnoticed.
    // An empty file still adds its path, the mark and eight zero bytes.
    for (int i = 0; i < 8; ++i) stream += static_cast<char>((std::uint64_t(content.size()) >> (8 * i)) & 0xff);
    stream += content;
  }
  return siphash(stream, 1, 3);
}

// First proves the reference hash against a known vector, then compares the fingerprint of a real
// folder with it, and last checks that a copy of the folder keeps the same fingerprint.
TEST(SeedFingerprint, IsSipHash13OfTheFolderStreamAndSkipsCachesAndDotEntries) {
  // The reference itself: the paper's SipHash-2-4 vector (key 00..0f, message 00..0e).
  std::string message;
  for (char i = 0; i < 15; ++i) message += i;
  EXPECT_EQ(siphash(message, 2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL), 0xa129ca6149be45e5ULL);

  TempDir dir;
  const fs::path root = dir.path() / "p";
  fs::create_directories(root);
  // An empty folder is not an error: it has the hash of an empty stream.
  EXPECT_EQ(*plugin_tree_fingerprint(root), siphash("", 1, 3));
  write_text(root / "plivor.json", "{\"id\":\"p\"}");
  write_text(root / "main.py", "print('hi')\n");
  // 300 does not fit in one byte (0x2c, 0x01), so the byte order of the length field matters here.
  write_text(root / "lib" / "util.py", std::string(300, 'u'));
  write_text(root / "lib" / "a-b.py", "");
  // "lib-z" next to "lib" catches an implementation that sorts joined paths instead of path parts.
  write_text(root / "lib-z" / "x", "x");
  write_text(root / "__pycache__" / "main.cpython.pyc", "junk");
  write_text(root / "lib" / "__pycache__" / "util.pyc", "junk");
  write_text(root / ".venv" / "bin" / "python", "junk");
  write_text(root / ".hidden", "junk");
  // Listed out of order on purpose of no meaning: expected_fingerprint sorts. The four "junk"
  // files are absent, so counting one of them would change the result.
  const auto expected = expected_fingerprint({{{"plivor.json"}, "{\"id\":\"p\"}"},
                                              {{"main.py"}, "print('hi')\n"},
                                              {{"lib", "util.py"}, std::string(300, 'u')},
                                              {{"lib", "a-b.py"}, ""},
                                              {{"lib-z", "x"}, "x"}});
  EXPECT_EQ(*plugin_tree_fingerprint(root), expected);

  const fs::path copy = dir.path() / "copy";
  fs::create_directories(copy);
  ASSERT_TRUE(copy_plugin_tree(root, copy));
  // These need checks of their own: the fingerprint skips the same names, so the comparison below
  // would still match if they had been copied.
  EXPECT_FALSE(fs::exists(copy / "__pycache__"));
  EXPECT_FALSE(fs::exists(copy / "lib" / "__pycache__"));
  EXPECT_FALSE(fs::exists(copy / ".venv"));
  EXPECT_FALSE(fs::exists(copy / ".hidden"));
  EXPECT_EQ(read_text(copy / "lib" / "util.py"), std::string(300, 'u'));
  EXPECT_EQ(*plugin_tree_fingerprint(copy), expected);
}

// Keeps the bundled and the data folder side by side under dir_. Neither exists until a test
// writes into it, which is how a missing bundled folder is simulated. The log capture spans the
// whole test unless it is cleared.
class SeedTest : public ::testing::Test {
 protected:
  fs::path builtin() const { return dir_.path() / "builtin"; }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path local(const std::string& id) const { return data() / "plugins" / id; }
  // The version is simply the content of main.py, so two versions of one id differ in that file
  // alone.
  void builtin_plugin(const std::string& id, const std::string& version) {
    write_text(builtin() / id / "plivor.json", "{\"id\":\"" + id + "\"}");
    write_text(builtin() / id / "main.py", version);
  }
  // Writes the same two files as builtin_plugin, so equal id and version give equal fingerprints
  // on both sides.
  void local_plugin(const std::string& id, const std::string& version) {
    write_text(local(id) / "plivor.json", "{\"id\":\"" + id + "\"}");
    write_text(local(id) / "main.py", version);
  }
  // Built from the texts the two writers above use; a change to what they write has to be made
  // here too.
  static std::uint64_t fingerprint_of(const std::string& id, const std::string& version) {
    return expected_fingerprint({{{"plivor.json"}, "{\"id\":\"" + id + "\"}"}, {{"main.py"}, version}});
  }
  // Runs one seeding and maps plugin id to case letter. A failed run is reported without ending
  // the test and yields an empty map, as the error has no decisions to walk through.
  std::map<std::string, char> run_seed() {
    auto decisions = seed_builtin_plugins(builtin(), data());
    EXPECT_TRUE(decisions) << decisions.error().message();
    std::map<std::string, char> cases;
    if (decisions)
      for (const auto& d : *decisions) cases[d.plugin_id] = seed_case_letter(d.seed_case);
    return cases;
  }

  TempDir dir_;
  logging::ScopedCapture capture_;
};

// The letter follows from three fingerprints: local, bundled and recorded. No local folder gives a
// if the record knows the id, else b. Local equal to bundled gives c. Otherwise local equal to
// recorded gives d, recorded equal to bundled gives e, and the rest give f.
TEST_F(SeedTest, EachCaseDecidesCopiesAndRecordsAsItShould) {
  // The id is part of plivor.json, so "v1" of one plugin has another fingerprint than "v1" of the
  // next; hence a function instead of a constant.
  const auto v1 = [](const std::string& id) { return fingerprint_of(id, "v1"); };
  const auto v2 = [](const std::string& id) { return fingerprint_of(id, "v2"); };
  for (const std::string id : {"removed", "fresh", "same", "untouched", "edited", "both", "mine"})
    builtin_plugin(id, "v2");
  write_text(builtin() / "fresh" / "__pycache__" / "main.pyc", "cache");
  write_text(builtin() / "fresh" / ".git" / "HEAD", "ref");
  write_text(builtin() / "stray.txt", "not a plugin");
  local_plugin("same", "v2");
  // The fingerprint skips .venv, so "same" still equals the bundled version, and the check further
  // down shows that this file survives the run.
  write_text(local("same") / ".venv" / "lib" / "x", "a local environment");
  local_plugin("untouched", "v1");
  local_plugin("edited", "mine");
  local_plugin("both", "mine");
  local_plugin("mine", "mine");
  // "removed" has an empty entry: being listed is enough to count as seeded before. "fresh",
  // "same" and "mine" have no entry.
  nlohmann::json state{{"removed", nlohmann::json::object()},
                       {"untouched", {{"seeded", v1("untouched")}}},
                       {"edited", {{"seeded", v2("edited")}}},
                       {"both", {{"seeded", v1("both")}}}};
  write_text(data() / "cache" / "seed.json", state.dump());

  EXPECT_EQ(run_seed(), (std::map<std::string, char>{{"removed", 'a'},
                                                      {"fresh", 'b'},
                                                      {"same", 'c'},
                                                      {"untouched", 'd'},
                                                      {"edited", 'e'},
                                                      {"both", 'f'},
                                                      {"mine", 'f'}}));
  EXPECT_FALSE(fs::exists(local("removed")));
  EXPECT_EQ(read_text(local("fresh") / "main.py"), "v2");
  EXPECT_FALSE(fs::exists(local("fresh") / "__pycache__"));
  EXPECT_FALSE(fs::exists(local("fresh") / ".git"));
  EXPECT_FALSE(fs::exists(local("stray.txt")));
  // The local copy was still the recorded v1, so no user change is lost by replacing it.
  EXPECT_EQ(read_text(local("untouched") / "main.py"), "v2");
  EXPECT_EQ(read_text(local("edited") / "main.py"), "mine");
  EXPECT_EQ(read_text(local("both") / "main.py"), "mine");
  EXPECT_EQ(read_text(local("same") / ".venv" / "lib" / "x"), "a local environment");

  const auto installed = capture_.find("plivor_core::plugins::seed", "installed bundled plugin");
  // Just b and d copy files; the size is asserted first so that a surplus or missing entry stops
  // the test here.
  ASSERT_EQ(installed.size(), 2u);
  std::map<std::string, bool> replaced;
  for (const auto& e : installed) replaced[e.field("plugin_id")->get<std::string>()] = e.field("replaced")->get<bool>();
  EXPECT_EQ(replaced, (std::map<std::string, bool>{{"fresh", false}, {"untouched", true}}));
  // One entry each for "both" and "mine", the two plugins in case f.
  EXPECT_EQ(capture_.find("plivor_core::plugins::seed", "bundled plugin has local changes and a newer bundled version; "
                                                        "keeping the local copy until the update is confirmed")
                .size(),
            2u);

  // "removed" gets the current bundled fingerprint although nothing was copied. "both" must keep
  // v1 as seeded: with v2 there, the next start would see recorded equal to bundled, choose e and
  // lose sight of the update. "mine" gets no seeded value, as its local copy did not come from a
  // seeding.
  nlohmann::json expected{{"removed", {{"seeded", v2("removed")}}},  {"fresh", {{"seeded", v2("fresh")}}},
                          {"same", {{"seeded", v2("same")}}},        {"untouched", {{"seeded", v2("untouched")}}},
                          {"edited", {{"seeded", v2("edited")}}},    {"both", {{"seeded", v1("both")}, {"updateAvailable", v2("both")}}},
                          {"mine", {{"updateAvailable", v2("mine")}}}};
  const std::string written = read_text(data() / "cache" / "seed.json");
  EXPECT_EQ(nlohmann::json::parse(written), expected);
  // The layout is fixed too: two-space indent, keys in order ("both" sorts first) and a final
  // newline.
  EXPECT_TRUE(written.starts_with("{\n  \"both\": {\n    \"seeded\": ")) << written;
  EXPECT_TRUE(written.ends_with("}\n}\n")) << written;

  // A second start: the same decisions for what stays, nothing copied, nothing rewritten; the
  // plugin the user deleted stays deleted.
  const auto stamp = fs::last_write_time(data() / "cache" / "seed.json");
  // "fresh" is in the record by now, so its missing folder means a deletion and turns b into a.
  fs::remove_all(local("fresh"));
  // Drops the first run's two install entries, which would otherwise fail the check for none
  // below.
  capture_.clear();
  EXPECT_EQ(run_seed(), (std::map<std::string, char>{{"removed", 'a'},
                                                      {"fresh", 'a'},
                                                      {"same", 'c'},
                                                      {"untouched", 'c'},
                                                      {"edited", 'e'},
                                                      {"both", 'f'},
                                                      {"mine", 'f'}}));
  EXPECT_FALSE(fs::exists(local("fresh")));
  EXPECT_TRUE(capture_.find("plivor_core::plugins::seed", "installed bundled plugin").empty());
  // Equal content alone would not reveal a rewrite with the same text; the time stamp does.
  EXPECT_EQ(fs::last_write_time(data() / "cache" / "seed.json"), stamp);
  EXPECT_EQ(read_text(data() / "cache" / "seed.json"), written);

  // Without the record the deleted plugin comes back.
  fs::remove(data() / "cache" / "seed.json");
  // With neither folder nor entry, a deletion cannot be told from a plugin that was not seeded
  // yet.
  EXPECT_EQ(run_seed()["fresh"], 'b');
  EXPECT_EQ(read_text(local("fresh") / "main.py"), "v2");
}

// Neither folder has been created here. The run still succeeds, with no decisions, one log entry
// and no record written.
TEST_F(SeedTest, AMissingBuiltInFolderSeedsNothing) {
  EXPECT_EQ(run_seed(), (std::map<std::string, char>{}));
  EXPECT_EQ(capture_.find("plivor_core::plugins::seed", "bundled plugin resources are missing; base plugins were not seeded")
                .size(),
            1u);
  EXPECT_FALSE(fs::exists(data() / "cache" / "seed.json"));
}

// An entry is an object or a pair in the order seeded, updateAvailable; null means no value and
// unknown keys are passed over. Numbers must be whole and within 0 to 2^64 - 1, the range of a
// fingerprint. One bad entry makes the whole text unreadable, as does anything but white space
// after the closing brace.
TEST(SeedState, TheReaderIsLenientAboutFormAndStrictAboutNumbers) {
  const struct {
    std::string text;
    std::optional<SeedState> expected;  // none: unreadable
  } cases[] = {
      {"{}", SeedState{}},
      {"{\"a\": {\"seeded\": 1, \"updateAvailable\": 2}}  \n", SeedState{{"a", {1, 2}}}},
      {"{\"a\": [1, 2], \"b\": [null, 3]}", SeedState{{"a", {1, 2}}, {"b", {std::nullopt, 3}}}},
      {"{\"a\": {\"seeded\": null, \"other\": \"x\"}}", SeedState{{"a", {}}}},
      {"{\"a\": {\"seeded\": 18446744073709551615}}", SeedState{{"a", {18446744073709551615ULL, std::nullopt}}}},
      {"{\"a\": {\"seeded\": -1}}", std::nullopt},
      {"{\"a\": {\"seeded\": \"1\"}}", std::nullopt},
      {"{\"a\": {\"seeded\": 1.5}}", std::nullopt},
      {"{\"a\": [1]}", std::nullopt},
      {"{\"a\": 1}", std::nullopt},
      {"[]", std::nullopt},
      {"{} x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_seed_state(c.text);
    // An expected empty state and an expected refusal are different things: "{}" parses to no
    // entries, while "" does not parse.
    if (c.expected) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(parsed) << c.text;
    }
  }
  EXPECT_EQ(serialize_seed_state({}), "{}\n");
  // Values that are not set are left out, but the entry stays as {}. Dropping "b" would lose the
  // fact that the id is known, which is what separates a from b in the seeding.
  EXPECT_EQ(serialize_seed_state({{"b", {}}, {"a", {std::nullopt, 7}}}),
            "{\n  \"a\": {\n    \"updateAvailable\": 7\n  },\n  \"b\": {}\n}\n");

  TempDir dir;
  write_text(dir.path() / "cache" / "seed.json", "{\"a\": -1}");
  logging::ScopedCapture capture;
  // An unreadable record does not stop a start: loading falls back to an empty state and logs it
  // once.
  EXPECT_TRUE(load_seed_state(dir.path()).empty());
  EXPECT_EQ(capture.find("plivor_core::plugins::seed", "ignoring an unreadable seed state").size(), 1u);
}

}  // namespace
}  // namespace plivor::plugins::testing

namespace plivor::plugins::testing {
namespace {

// The temporary names carry the writer's process id. The file of an ended process goes, that of a
// live one stays, and so does one belonging to another target file. No bundled folder exists here,
// so the clearing does not depend on there being anything to seed.
TEST_F(SeedTest, AStartRemovesWhatKilledSeedStateWritesLeft) {
  // Forking and reaping a child yields an id that was real and whose process has ended; without
  // the wait it would linger as a zombie and still count as existing.
  const pid_t ended = ::fork();
  // _exit skips exit handlers and the flushing of buffers copied from the parent, which could
  // print test output twice.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const fs::path cache = data() / "cache";
  const std::string dead = std::to_string(ended), self = std::to_string(::getpid());
  for (const std::string& name : {".seed.json.tmp-" + dead + "-1-0", ".seed.json.tmp-" + self + "-1-1",
                                 ".other.json.tmp-" + dead + "-1-2"}) {
    write_text(cache / name, "{}");
  }
  run_seed();
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(cache)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".seed.json.tmp-" + self + "-1-1", ".other.json.tmp-" + dead + "-1-2"}));
  EXPECT_EQ(capture_.find("plivor_core::plugins::seed", "removed temporary file of an interrupted seed state write").size(), 1u);
}

}  // namespace
}  // namespace plivor::plugins::testing
