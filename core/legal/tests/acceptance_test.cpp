/*
 * Drives the stored terms acceptance from the raw bytes of legal.json up to the commands that
 * answer the window. The reading tests put a record into a temporary folder, then compare the
 * gate, the status built from the same folder and the log lines captured meanwhile, so the three
 * cannot drift apart. The accept tests go the other way: the command writes the file, announces
 * the change through a callback and returns the status. Expected versions are tied to the date of
 * the built-in terms, so a new date there means new expectations here.
 */
#include "core/legal/acceptance.hpp"
#include "core/legal/commands.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace plivor::legal {
namespace {

// Reading and sweeping log under this target; the accept and decline commands log under
// plivor::commands::legal, which their tests spell out.
constexpr std::string_view target = "plivor_core::legal";
constexpr std::string_view invalid = "ignoring an invalid terms acceptance; the notice is shown again";

// The stream is a temporary, so the bytes are flushed and the file closed when the statement ends,
// before the code under test opens it. Opening also truncates, which lets the table below reuse
// one file name without remains of a longer record.
void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One content of legal.json and what it must lead to.
struct Case {
  const char* name;
  std::string_view json;
  bool accepted;             // the gate
  bool warns;                // the invalid-record line
  // The time the status reports, which is independent of the gate: a valid record of an older
  // version is refused yet still gives its time. Empty when the record is invalid.
  std::optional<std::uint64_t> accepted_at;
};

// A save killed between its temporary file and the rename leaves the file behind; the next
// start removes it, and leaves a save still under way alone.
TEST(TermsAcceptance, StartSweepsTheTemporariesOfKilledSaves) {
  const files::TempDir dir("plivor-legal");
  // Gets a process id that belongs to no running process. The child leaves through _exit, so it
  // runs none of the cleanup inherited from the test process; waiting for it reaps it, since an
  // unreaped child would still count as existing.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  const std::string dead = ".legal.json.tmp-" + std::to_string(pid) + "-7-0";
  // Same shape of name, but with the id of this running test process, so it stands for a save
  // under way.
  const std::string live = ".legal.json.tmp-" + std::to_string(::getpid()) + "-7-1";
  write(dir.path() / dead, "{");
  write(dir.path() / live, "{");
  write(dir.path() / "legal.json", "{}");
  logging::ScopedCapture capture;
  sweep_acceptance_temporaries(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / dead));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / live));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "legal.json"));
  // Exactly one line: the file that stays must not be reported as removed.
  EXPECT_EQ(capture.find(std::string(target), "removed temporary file of an interrupted acceptance save").size(), 1u);
}

TEST(TermsAcceptance, LegalJsonCases) {
  // The built-in terms are dated 2026-09-11, and a record of that date or later opens the gate:
  // 2027-01-01 passes, while 2026-09-10 is a valid record that is merely too old, hence no warning
  // and its time 7 kept. The schema may be absent or 7, but when present it must be a non-negative
  // number of 32 bits; 4294967296 is one more than the largest of those.
  const Case cases[] = {
      {"current version", R"({"schema":1,"termsVersion":"2026-09-11","acceptedAt":5})", true, false, 5},
      {"one day older", R"({"schema":1,"termsVersion":"2026-09-10","acceptedAt":7})", false, false, 7},
      {"later version", R"({"termsVersion":"2027-01-01","acceptedAt":1})", true, false, 1},
      {"no schema", R"({"termsVersion":"2026-09-11","acceptedAt":2})", true, false, 2},
      {"schema 7", R"({"schema":7,"termsVersion":"2026-09-11","acceptedAt":2})", true, false, 2},
      {"extra keys", R"({"termsVersion":"2026-09-11","acceptedAt":2,"note":[1,{}]})", true, false, 2},
      {"surrounding white space", " \n{\"termsVersion\":\"2026-09-11\",\"acceptedAt\":3}\n\n", true, false, 3},
      {"no acceptedAt", R"({"termsVersion":"2026-09-11"})", false, true, std::nullopt},
      {"no termsVersion", R"({"acceptedAt":1})", false, true, std::nullopt},
      {"negative acceptedAt", R"({"termsVersion":"2026-09-11","acceptedAt":-1})", false, true, std::nullopt},
      {"fractional acceptedAt", R"({"termsVersion":"2026-09-11","acceptedAt":1.5})", false, true, std::nullopt},
      {"acceptedAt as string", R"({"termsVersion":"2026-09-11","acceptedAt":"1"})", false, true, std::nullopt},
      {"negative schema", R"({"schema":-1,"termsVersion":"2026-09-11","acceptedAt":1})", false, true, std::nullopt},
      {"schema beyond 32 bits", R"({"schema":4294967296,"termsVersion":"2026-09-11","acceptedAt":1})", false, true,
       std::nullopt},
      {"schema null", R"({"schema":null,"termsVersion":"2026-09-11","acceptedAt":1})", false, true, std::nullopt},
      {"duplicate key", R"({"termsVersion":"2026-09-11","acceptedAt":1,"acceptedAt":2})", false, true, std::nullopt},
      {"trailing characters", R"({"termsVersion":"2026-09-11","acceptedAt":1} x)", false, true, std::nullopt},
      {"short date", R"({"termsVersion":"2026-9-11","acceptedAt":1})", false, true, std::nullopt},
      {"empty file", "", false, true, std::nullopt},
      {"null", "null", false, true, std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"termsVersion\":\"2026-09-11\",\"acceptedAt\":1}", false, true, std::nullopt},
  };
  files::TempDir dir("legal-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(dir.path() / "legal.json", c.json);
    // A new capture for each row, so that a warning from an earlier row is not counted again.
    logging::ScopedCapture capture;
    EXPECT_EQ(terms_accepted(dir.path()), c.accepted);
    // Counted after a single gate call; the calls below read the same record again and could add
    // warnings of their own.
    EXPECT_EQ(capture.find(target, invalid).size(), c.warns ? 1u : 0u);
    EXPECT_EQ(terms_accepted(dir.path(), builtin_library()), c.accepted);  // the rendered terms agree
    const LegalStatus status = build_legal_status(dir.path(), "en");
    EXPECT_EQ(status.required, !c.accepted);
    EXPECT_EQ(status.accepted_at, c.accepted_at);
  }
}

TEST(TermsAcceptance, ShortDateNamesTheValue) {
  files::TempDir dir("legal-test");
  write(dir.path() / "legal.json", R"({"termsVersion":"2026-9-11","acceptedAt":1})");
  logging::ScopedCapture capture;
  EXPECT_FALSE(read_terms_acceptance(dir.path()));
  const auto hits = capture.find(target, invalid);
  // Stops the test here when the line is missing, because the next checks index the first hit.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].field("error"), "termsVersion 2026-9-11 is not a YYYY-MM-DD date");
  EXPECT_EQ(*hits[0].field("path"), (dir.path() / "legal.json").string());
}

TEST(TermsAcceptance, MissingIsSilentUnreadableWarns) {
  files::TempDir dir("legal-test");
  logging::ScopedCapture capture;
  EXPECT_FALSE(terms_accepted(dir.path()));
  // Looks at the events of all targets: a first start without a record must log nothing at all.
  EXPECT_TRUE(capture.events().empty());
  const LegalStatus status = build_legal_status(dir.path(), "en");
  EXPECT_TRUE(status.required);
  EXPECT_EQ(legal_status_json(status)["acceptedAt"], nullptr);

  // A folder under the record's name exists but cannot be read as a file, whatever the user's
  // permissions, so this failure also works when the tests run as root.
  std::filesystem::create_directory(dir.path() / "legal.json");
  EXPECT_FALSE(terms_accepted(dir.path()));
  // The capture spans the whole test, so the count of one also shows that the calls before the
  // folder existed added nothing.
  EXPECT_EQ(capture.find(target, "cannot read the terms acceptance; the notice is shown again").size(), 1u);
}

TEST(LegalStatus, LanguageChoosesDocumentsNotVersions) {
  files::TempDir dir("legal-test");
  const LegalStatus de = build_legal_status(dir.path(), "de");
  EXPECT_EQ(de.terms.title, "Nutzungsbedingungen");
  EXPECT_EQ(de.privacy.title, "Datenschutzhinweise der Desktop-App");
  // Codes are matched whole: "de-AT" gets the English texts just as "fr" does. The license has one
  // text, and the versions stay the same in all languages, so switching language cannot reopen the
  // notice.
  for (const char* code : {"en", "fr", "de-AT"}) {
    const LegalStatus other = build_legal_status(dir.path(), code);
    EXPECT_EQ(other.terms.title, "Terms of use");
    EXPECT_EQ(other.license.html, de.license.html);
    EXPECT_EQ(other.terms_version, de.terms_version);
    EXPECT_EQ(other.privacy_version, "2026-09-11");
  }
  const auto json = legal_status_json(de);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Comparing vectors checks the order of the keys as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"required", "termsVersion", "privacyVersion", "acceptedAt", "terms",
                                            "privacy", "license"}));
}

TEST(LegalStatus, DamagedEnglishTermsNeverOpenTheGate) {
  files::TempDir dir("legal-test");
  // No real version is later than this date, so a plain comparison of dates would open the gate;
  // it must stay shut because the terms have no date to compare with.
  write(dir.path() / "legal.json", R"({"termsVersion":"9999-12-31","acceptedAt":1})");
  // The German half stays intact, which shows that the version is taken from the English document
  // alone.
  const LegalDocumentPair terms{builtin_terms().de, LegalDocument{}};
  const LegalLibrary damaged{terms, builtin_privacy(), builtin_license()};
  EXPECT_FALSE(terms_accepted(dir.path(), damaged));
  const LegalStatus status = build_legal_status(dir.path(), "en", damaged);
  EXPECT_TRUE(status.required);
  EXPECT_EQ(status.terms_version, "");
  // The record itself is valid, so its time is still reported although it opens nothing.
  EXPECT_EQ(status.accepted_at, 1u);
  // Recording is refused as well, as there is no version to write into the record.
  auto refused = record_terms_acceptance(dir.path(), 5, damaged);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("carry no `updated` date"), std::string::npos);
}

TEST(LegalAccept, WritesTheExactFormAndAnnounces) {
  files::TempDir dir("legal-test");
  std::vector<std::string> sent;
  // Stands in for the window: keeps the event name and payload as one string, so both are compared
  // together and a second announcement would show up as an extra element.
  const EmitEvent emit = [&](std::string_view event, const nlohmann::ordered_json& payload) {
    sent.push_back(std::string(event) + " " + payload.dump());
    return std::expected<void, std::string>();
  };
  logging::ScopedCapture capture;
  // The time is passed in, which makes the saved bytes predictable.
  auto answer = legal_accept_command(dir.path(), "en", emit, 1789000000123u);
  ASSERT_TRUE(answer) << answer.error();
  std::ifstream in(dir.path() / "legal.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Pins the key order, the indent of two spaces and the final newline.
  EXPECT_EQ(text, "{\n  \"schema\": 1,\n  \"termsVersion\": \"2026-09-11\",\n  \"acceptedAt\": 1789000000123\n}\n");
  EXPECT_EQ((*answer)["required"], false);
  EXPECT_EQ((*answer)["acceptedAt"], 1789000000123u);
  EXPECT_EQ(sent, (std::vector<std::string>{R"(legal-changed {"required":false})"}));
  const auto hits = capture.find("plivor::commands::legal", "terms of use accepted");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].field("version"), "2026-09-11");
  // Asks again from the folder alone, so the saved file has to satisfy the reader too.
  EXPECT_EQ(legal_status_command(dir.path(), "en")["required"], false);
}

TEST(LegalAccept, FailedWriteNamesThePathAndSendsNothing) {
  files::TempDir dir("legal-test");
  // A non-empty folder where the file is renamed to: the write cannot replace it.
  std::filesystem::create_directories(dir.path() / "legal.json" / "x");
  bool sent = false;
  const EmitEvent emit = [&](std::string_view, const nlohmann::ordered_json&) {
    sent = true;
    return std::expected<void, std::string>();
  };
  auto answer = legal_accept_command(dir.path(), "en", emit);
  ASSERT_FALSE(answer);
  const std::string prefix = "cannot save the acceptance to " + (dir.path() / "legal.json").string() + ": ";
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix. The system's reason between prefix and ending is left open.
  EXPECT_EQ(answer.error().rfind(prefix, 0), 0u) << answer.error();
  EXPECT_TRUE(answer.error().ends_with("; make the folder writable and accept again"));
  // The window may hear of an acceptance only once it is on disk.
  EXPECT_FALSE(sent);
}

TEST(LegalAccept, FailedAnnouncementStillAnswersTheStatus) {
  files::TempDir dir("legal-test");
  logging::ScopedCapture capture;
  auto answer = legal_accept_command(dir.path(), "de", [](std::string_view, const nlohmann::ordered_json&) {
    // The record is already saved when the announcement fails, so the command must still succeed
    // and leave the failure to the log.
    return std::expected<void, std::string>(std::unexpected("no window"));
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["terms"]["title"], "Nutzungsbedingungen");
  EXPECT_EQ(capture
                .find("plivor::commands::legal",
                      "could not announce the accepted terms; the bar picks them up at the next start")
                .size(),
            1u);
}

TEST(LegalDecline, LogsQuitsAndAnswersNull) {
  logging::ScopedCapture capture;
  int quits = 0;
  // The quit action is handed in as a callback, so the test can count the calls instead of ending
  // its own process.
  EXPECT_TRUE(legal_decline_command([&] { ++quits; }).is_null());
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(capture.find("plivor::commands::legal", "terms of use declined; quitting plivor").size(), 1u);
}

}  // namespace
}  // namespace plivor::legal
