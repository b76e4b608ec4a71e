/*
 * Pins the exact wording of the store's errors in two forms: text(), the sentence to show, and
 * debug(), a structured dump that names the kind and its fields. Errors come from the StoreError
 * factories, from lower-level errors passed through StoreError::from, or from the two helpers that
 * fill fields by hand. One table pairs each error with both strings and one loop compares them. A
 * separate test covers a path that cannot be shown as it is. Changing a message in the store
 * therefore means changing its row here.
 */
#include "core/store/store_error.hpp"

#include <gtest/gtest.h>

namespace plivor::store {
namespace {

using K = StoreError::Kind;

// For kinds whose fields are set one by one. The error starts from StoreError::of and the callable
// changes it in place, so a field it leaves alone keeps its initial value: the second StartFailed
// row sets no rolled_back and expects false.
StoreError make(K kind, auto fill) {
  StoreError e = StoreError::of(kind);
  fill(e);
  return e;
}

// The same idea for ArchiveError, which is default-constructed here, so the kind has to be
// assigned by hand. Only the fields that the kind prints need filling, such as limit for
// TooManyFiles or path and source for NotAZip.
ArchiveError archive(ArchiveError::Kind kind, auto fill) {
  ArchiveError e;
  e.kind = kind;
  fill(e);
  return e;
}

// Wrapped errors differ between the two forms. Fetch, Catalog and Archive rows show the inner
// message unchanged in text(), while the Manifest row gets a prefix about the downloaded
// plivor.json. In debug() the wrapper stays visible around the inner kind: a 404 answer reads as
// Fetch(Status { ... }), and a JSON error is flattened to one string with its line and column.
TEST(StoreErrors, MessagesAndDebugForms) {
  const struct {
    StoreError error;
    std::string message;
    std::string debug;
  } cases[] = {
      {StoreError::local_archive("ZIP inspection failed: x"), "ZIP inspection failed: x", R"(LocalArchive("ZIP inspection failed: x"))"},
      {StoreError::from(FetchError::http_status("https://s/catalog-v1.json", 404)), "https://s/catalog-v1.json answered HTTP 404",
       R"(Fetch(Status { url: "https://s/catalog-v1.json", status: 404 }))"},
      {StoreError::from(FetchError::offline("store.plivor.invalid", "Could not resolve host")),
       "no connection to store.plivor.invalid: Could not resolve host; check the network connection",
       R"(Fetch(Offline { host: "store.plivor.invalid", reason: "Could not resolve host" }))"},
      {StoreError::from(FetchError::too_large("the archive", 52428800)),
       "the archive is larger than the 52428800-byte limit; refusing to read it",
       R"(Fetch(TooLarge { what: "the archive", limit: 52428800 }))"},
      {StoreError::from(CatalogError::unsupported_schema(2)), "catalog schema 2 is not supported (this plivor reads schema 1)",
       "Catalog(Schema(2))"},
      {StoreError::from(CatalogError::signature("The signature verification failed")),
       "catalog signature rejected (The signature verification failed); the catalog was altered or signed by another key",
       R"(Catalog(Signature("The signature verification failed")))"},
      {StoreError::from(CatalogError::parse_error(json::Error("expected value", json::Position{1, 1}))),
       "catalog is not valid JSON: expected value at line 1 column 1", R"(Catalog(Parse("expected value at line 1 column 1")))"},
      {StoreError::of(K::NoCatalog), "no catalog is available yet; refresh the store while online", "NoCatalog"},
      {make(K::DigestMismatch, [](auto& e) { e.what = "the detail file", e.id = "clock"; }),
       "the detail file of \"clock\" does not match its listed SHA-256; refresh and try again",
       R"(DigestMismatch { what: "the detail file", id: "clock" })"},
      {StoreError::endpoint("app version is not SemVer: x"),
       "PLIVOR_STORE_ENDPOINT is not a usable base URL: app version is not SemVer: x",
       R"(Endpoint("app version is not SemVer: x"))"},
      {StoreError::store_unreachable("no catalog"),
       "the store could not be reached (no catalog); installing needs a fresh catalog \u2014 try again",
       R"(StoreUnreachable("no catalog"))"},
      {StoreError::of(K::Busy), "another install is running; wait for it to finish", "Busy"},
      {make(K::Blocked, [](auto& e) { e.id = "clock", e.version = "1.2.0", e.reason = "malware"; }),
       "\"clock\" 1.2.0 is blocked by the store: malware",
       R"(Blocked { id: "clock", version: "1.2.0", reason: "malware" })"},
      {make(K::StartFailed, [](auto& e) { e.id = "clock", e.reason = "exit 1", e.rolled_back = true; }),
       "\"clock\" failed to start after the install (exit 1); the previous state was restored",
       R"(StartFailed { id: "clock", reason: "exit 1", rolled_back: true })"},
      {make(K::StartFailed, [](auto& e) { e.id = "clock", e.reason = "exit 1"; }),
       "\"clock\" failed to start after the install (exit 1); check the backup folder",
       R"(StartFailed { id: "clock", reason: "exit 1", rolled_back: false })"},
      {StoreError::from(plugins::ManifestReadError{plugins::ManifestReadError::Kind::invalid, "/s/plivor.json", "bad"}),
       "the downloaded plivor.json is invalid: invalid manifest /s/plivor.json: bad",
       R"(Manifest("invalid manifest /s/plivor.json: bad"))"},
      {StoreError::from(archive(ArchiveError::Kind::TooManyFiles, [](auto& a) { a.limit = 5000; })),
       "the plugin folder holds more than 5000 files; keep plugins small", "Archive(TooManyFiles(5000))"},
      {StoreError::from(archive(ArchiveError::Kind::NotAZip, [](auto& a) { a.path = "selected ZIP", a.source = "Not a zip archive"; })),
       "selected ZIP is not a zip archive: Not a zip archive",
       R"(Archive(NotAZip { path: "selected ZIP", source: "Not a zip archive" }))"},
      {StoreError::replace("cannot move away /p: busy; close programs"), "cannot move away /p: busy; close programs",
       R"(Replace("cannot move away /p: busy; close programs"))"},
      {StoreError::io("read plugin origin", "/d/store/installed.json", "Permission denied"),
       "cannot read plugin origin /d/store/installed.json: Permission denied",
       R"(Io { action: "read plugin origin", path: "/d/store/installed.json", source: "Permission denied" })"},
      {make(K::LocalTheme, [](auto& e) { e.name = "sand", e.path = "/d/themes/sand.json"; }),
       "a theme named \"sand\" exists in /d/themes/sand.json without a store receipt; the store never replaces it \u2014 delete it first",
       R"(LocalTheme { name: "sand", path: "/d/themes/sand.json" })"},
      {make(K::VersionMismatch, [](auto& e) { e.id = "clock", e.listed = "1.1.0", e.manifest_version = "1.0.0"; }),
       "the downloaded manifest of \"clock\" says version 1.0.0, the listing says 1.1.0",
       R"(VersionMismatch { id: "clock", listed: "1.1.0", manifest: "1.0.0" })"},
  };
  // The checks are EXPECT, so one wrong row does not hide the rows after it. No row label is
  // traced, but a failed comparison prints both strings, which is enough to find the row.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// A path that is not UTF-8 still gives a message, with replacement characters.
TEST(StoreErrors, PathsShownLossily) {
  // The byte 0xFF cannot occur in UTF-8, though a POSIX file name may hold it. The hex escape ends
  // at the dot because a dot is no hex digit.
  const auto error = StoreError::io("write", std::filesystem::path("/d/\xff.json"), "No space left on device");
  // EF BF BD is the UTF-8 encoding of U+FFFD, the replacement character. One bad byte becomes one
  // such character and the rest of the path stays readable.
  EXPECT_EQ(error.text(), "cannot write /d/\xEF\xBF\xBD.json: No space left on device");
  // FetchError::io takes no action argument, unlike StoreError::io; its message supplies the words
  // "cannot write" itself.
  EXPECT_EQ(FetchError::io("/d/x.part", "Disk quota exceeded").message(), "cannot write /d/x.part: Disk quota exceeded");
}

}  // namespace
}  // namespace plivor::store
