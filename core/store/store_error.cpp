/*
 * Builds the store's error values and turns them into text, in two forms: a sentence for people
 * (message, or text on StoreError) and a structured form that names the kind and its fields
 * (debug). An error is one plain struct whose kind decides which of the other members count; the
 * factories set kind, and both renderers switch on it. StoreError can wrap a fetch, catalog,
 * archive or manifest error and renders it by asking the wrapped value. A new kind therefore needs
 * a case in both switches, and its members filled before it is rendered.
 */
#include "core/store/store_error.hpp"
#include "core/text/quote.hpp"

#include "core/json/value.hpp"
#include "core/text/utf8.hpp"

namespace plivor::store {

namespace {

using json::debug_string;

// A path as messages show it: its bytes, with replacement characters where they are not UTF-8.
std::string shown(const std::filesystem::path& path) { return text::repair_utf8(path.native()); }
std::string q(std::string_view s) { return text::quote_escaped(s); }
// The path is repaired to valid UTF-8 before it is escaped, so a name with stray bytes shows
// replacement characters here just as in messages.
std::string dbg(const std::filesystem::path& path) { return debug_string(shown(path)); }

// `Name { a: x, b: y }`.
std::string fields(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> members) {
  // Values are inserted as they come, so a caller passes strings through debug_string first and
  // numbers through std::to_string. For example, the name `TooLarge` with the pairs size = 12 and
  // limit = 10 gives `TooLarge { size: 12, limit: 10 }`.
  std::string out(name);
  out += " {";
  bool first = true;
  for (const auto& [key, value] : members) {
    out += first ? " " : ", ";
    first = false;
    out += std::string(key) + ": " + value;
  }
  return out + " }";
}
// Takes one value already rendered: `TooManyFiles` and `500` give `TooManyFiles(500)`. An empty
// inner text leaves a bare pair of parentheses, as for a Fetch error without its payload.
std::string tuple(std::string_view name, const std::string& inner) { return std::string(name) + "(" + inner + ")"; }

}  // namespace

// Sets kind and just the two members that the Offline cases of message and debug read; the rest
// keep their defaults. The other FetchError factories follow the same pattern. The strings are
// taken by value and moved in, so a temporary argument is not copied.
FetchError FetchError::offline(std::string host, std::string reason) {
  FetchError e;
  e.kind = Kind::Offline;
  e.host = std::move(host);
  e.reason = std::move(reason);
  return e;
}
FetchError FetchError::http_status(std::string url, std::uint16_t status) {
  FetchError e;
  e.kind = Kind::Status;
  e.url = std::move(url);
  e.status = status;
  return e;
}
// limit is in bytes, and what opens the sentence: `the index` with 1024 reads `the index is larger
// than the 1024-byte limit; refusing to read it`.
FetchError FetchError::too_large(std::string what, std::uint64_t limit) {
  FetchError e;
  e.kind = Kind::TooLarge;
  e.what = std::move(what);
  e.limit = limit;
  return e;
}
// Meant for failed writes: message puts `cannot write` before the path, so a read failure stored
// here would be described wrongly.
FetchError FetchError::io(std::filesystem::path path, std::string source) {
  FetchError e;
  e.kind = Kind::Io;
  e.path = std::move(path);
  e.source = std::move(source);
  return e;
}
FetchError FetchError::other(std::string text) {
  FetchError e;
  e.kind = Kind::Other;
  e.text = std::move(text);
  return e;
}

std::string FetchError::message() const {
  switch (kind) {
    case Kind::Offline: return "no connection to " + host + ": " + reason + "; check the network connection";
    case Kind::Status: return url + " answered HTTP " + std::to_string(status);
    case Kind::TooLarge: return what + " is larger than the " + std::to_string(limit) + "-byte limit; refusing to read it";
    case Kind::Io: return "cannot write " + shown(path) + ": " + source;
    case Kind::Other: return text;
  }
  // Reached only when kind holds a value outside the cases above. There is no default label, which
  // lets a compiler warn when a new kind has no case.
  return text;
}

std::string FetchError::debug() const {
  switch (kind) {
    case Kind::Offline: return fields("Offline", {{"host", debug_string(host)}, {"reason", debug_string(reason)}});
    case Kind::Status: return fields("Status", {{"url", debug_string(url)}, {"status", std::to_string(status)}});
    case Kind::TooLarge: return fields("TooLarge", {{"what", debug_string(what)}, {"limit", std::to_string(limit)}});
    case Kind::Io: return fields("Io", {{"path", dbg(path)}, {"source", debug_string(source)}});
    case Kind::Other: return tuple("Other", debug_string(text));
  }
  return {};
}

// text is the reason shown in parentheses inside a fixed sentence, so it should be a fragment and
// not a sentence of its own.
CatalogError CatalogError::signature(std::string text) {
  CatalogError e;
  e.kind = Kind::Signature;
  e.text = std::move(text);
  return e;
}
CatalogError CatalogError::parse_error(json::Error error) {
  CatalogError e;
  e.kind = Kind::Parse;
  e.parse = std::move(error);
  return e;
}
CatalogError CatalogError::unsupported_schema(std::uint32_t schema) {
  CatalogError e;
  e.kind = Kind::Schema;
  e.schema = schema;
  return e;
}
CatalogError CatalogError::key(std::string text) {
  CatalogError e;
  e.kind = Kind::Key;
  e.text = std::move(text);
  return e;
}

std::string CatalogError::message() const {
  switch (kind) {
    case Kind::Signature: return "catalog signature rejected (" + text + "); the catalog was altered or signed by another key";
    case Kind::Parse: return "catalog is not valid JSON: " + parse.to_string();
    case Kind::Schema:
      return "catalog schema " + std::to_string(schema) + " is not supported (this plivor reads schema 1)";
    case Kind::Key: return "the embedded store key is malformed: " + text;
  }
  return text;
}

std::string CatalogError::debug() const {
  switch (kind) {
    case Kind::Signature: return tuple("Signature", debug_string(text));
    case Kind::Parse: return tuple("Parse", debug_string(parse.to_string()));
    case Kind::Schema: return tuple("Schema", std::to_string(schema));
    case Kind::Key: return tuple("Key", debug_string(text));
  }
  return {};
}

std::string ArchiveError::message() const {
  // Quoted once for the many cases below that name an entry. Kinds without an entry leave it
  // unused, so an empty name does not matter to them.
  const std::string n = q(name);
  switch (kind) {
    case Kind::Open: return "cannot open " + shown(path) + ": " + source;
    case Kind::NotAZip: return shown(path) + " is not a zip archive: " + source;
    case Kind::ForeignEntry:
      return "archive entry " + n + " lies outside " + q(root) + "; this is not GitHub's archive of that commit";
    // prefix is joined directly to the file name and so needs its own trailing slash:
    // `tools/clock/` gives `tools/clock/plivor.json`, and an empty prefix gives plain
    // `plivor.json`.
    case Kind::NoManifest: return "the archive holds no " + q(prefix + "plivor.json") + "; the listed folder is not in this commit";
    case Kind::UnsafePath:
      return "archive entry " + n + " has an unsafe path (absolute, \"..\", or a reserved name); refusing it";
    case Kind::Symlink: return "archive entry " + n + " is a symlink; symlinks cannot be installed";
    case Kind::Duplicate: return "archive entry " + n + " collides with another entry once names are case-folded";
    // limit is shared by the count and size kinds, and kind decides its unit: files here,
    // directories or bytes below.
    case Kind::TooManyFiles: return "the plugin folder holds more than " + std::to_string(limit) + " files; keep plugins small";
    case Kind::TooManyDirectories:
      return "the plugin folder holds more than " + std::to_string(limit) + " directories; keep plugins small";
    case Kind::TooDeep: return "archive entry " + n + " nests deeper than allowed";
    case Kind::FileTooLarge:
      // size is what the entry claims, not what was unpacked. A claim of 300 with a limit of 200
      // reads `declares 300 bytes, above the 200-byte limit`; a claim that turns out wrong has its
      // own kind, SizeLied.
      return "archive entry " + n + " declares " + std::to_string(size) + " bytes, above the " + std::to_string(limit) +
             "-byte limit";
    case Kind::TotalTooLarge: return "the plugin folder unpacks to more than " + std::to_string(limit) + " bytes; refusing it";
    case Kind::SizeLied: return "archive entry " + n + " does not hold the byte count it declares; the archive is corrupt";
    case Kind::Entry: return "cannot read archive entry " + name + ": " + source;
    case Kind::Io: return "cannot write " + shown(path) + ": " + source;
    case Kind::LocalLayout: return "ZIP must contain exactly one plivor.json at its root or inside one enclosing folder";
    case Kind::Tree: return n + " is not a relative file path with non-empty components";
  }
  return source;
}

// Kinds with several values use named fields and those with one value use the tuple form, apart
// from NoManifest, which names its single field. LocalLayout carries no value and is a bare word.
std::string ArchiveError::debug() const {
  switch (kind) {
    case Kind::Open: return fields("Open", {{"path", dbg(path)}, {"source", debug_string(source)}});
    case Kind::NotAZip: return fields("NotAZip", {{"path", dbg(path)}, {"source", debug_string(source)}});
    case Kind::ForeignEntry: return fields("ForeignEntry", {{"name", debug_string(name)}, {"root", debug_string(root)}});
    case Kind::NoManifest: return fields("NoManifest", {{"prefix", debug_string(prefix)}});
    case Kind::UnsafePath: return tuple("UnsafePath", debug_string(name));
    case Kind::Symlink: return tuple("Symlink", debug_string(name));
    case Kind::Duplicate: return tuple("Duplicate", debug_string(name));
    case Kind::TooManyFiles: return tuple("TooManyFiles", std::to_string(limit));
    case Kind::TooManyDirectories: return tuple("TooManyDirectories", std::to_string(limit));
    case Kind::TooDeep: return tuple("TooDeep", debug_string(name));
    case Kind::FileTooLarge:
      return fields("FileTooLarge",
                    {{"name", debug_string(name)}, {"size", std::to_string(size)}, {"limit", std::to_string(limit)}});
    case Kind::TotalTooLarge: return tuple("TotalTooLarge", std::to_string(limit));
    case Kind::SizeLied: return tuple("SizeLied", debug_string(name));
    case Kind::Entry: return fields("Entry", {{"name", debug_string(name)}, {"source", debug_string(source)}});
    case Kind::Io: return fields("Io", {{"path", dbg(path)}, {"source", debug_string(source)}});
    case Kind::LocalLayout: return "LocalLayout";
    case Kind::Tree: return tuple("Tree", debug_string(name));
  }
  return {};
}

// Gives an error with only its kind set. For a kind that carries details the caller fills the
// members itself, as replay_journal does with id for InvalidId; otherwise the text would show an
// empty id.
StoreError StoreError::of(Kind kind) {
  StoreError e;
  e.kind = kind;
  return e;
}
// The overload is chosen by the type of the argument, so kind and the filled payload agree. text
// and debug test the payload before they read it, because an error made by of(Kind::Fetch) has
// none.
StoreError StoreError::from(FetchError error) {
  StoreError e = of(Kind::Fetch);
  e.fetch = std::move(error);
  return e;
}
StoreError StoreError::from(CatalogError error) {
  StoreError e = of(Kind::Catalog);
  e.catalog = std::move(error);
  return e;
}
StoreError StoreError::from(ArchiveError error) {
  StoreError e = of(Kind::Archive);
  e.archive = std::move(error);
  return e;
}
StoreError StoreError::from(plugins::ManifestReadError error) {
  StoreError e = of(Kind::Manifest);
  e.manifest = std::move(error);
  return e;
}
// This and the four factories after it share the member value; kind alone tells what it means.
// Replace, Theme and LocalArchive show it as the whole text, while Endpoint and StoreUnreachable
// put it inside a sentence.
StoreError StoreError::endpoint(std::string text) {
  StoreError e = of(Kind::Endpoint);
  e.value = std::move(text);
  return e;
}
StoreError StoreError::replace(std::string text) {
  StoreError e = of(Kind::Replace);
  e.value = std::move(text);
  return e;
}
StoreError StoreError::theme(std::string text) {
  StoreError e = of(Kind::Theme);
  e.value = std::move(text);
  return e;
}
StoreError StoreError::store_unreachable(std::string text) {
  StoreError e = of(Kind::StoreUnreachable);
  e.value = std::move(text);
  return e;
}
StoreError StoreError::local_archive(std::string text) {
  StoreError e = of(Kind::LocalArchive);
  e.value = std::move(text);
  return e;
}

std::string StoreError::text() const {
  const std::string i = q(id);
  switch (kind) {
    case Kind::LocalArchive: return value;
    case Kind::Fetch: return fetch ? fetch->message() : std::string();
    case Kind::Catalog: return catalog ? catalog->message() : std::string();
    case Kind::NoCatalog: return "no catalog is available yet; refresh the store while online";
    case Kind::Unknown: return i + " is not listed in the catalog; refresh the store";
    case Kind::DigestMismatch: return what + " of " + i + " does not match its listed SHA-256; refresh and try again";
    case Kind::Endpoint: return "PLIVOR_STORE_ENDPOINT is not a usable base URL: " + value;
    case Kind::StoreUnreachable:
      return "the store could not be reached (" + value + "); installing needs a fresh catalog \u2014 try again";
    case Kind::Busy: return "another install is running; wait for it to finish";
    case Kind::InvalidId: return i + " is not a valid id; ids contain only [a-z0-9-]";
    case Kind::VersionChanged:
      // expected is the version the caller had seen and actual the one listed now: 1.2 and 1.3
      // read `(expected 1.2, now 1.3)`.
      return "the listing of " + i + " changed since you looked (expected " + expected + ", now " + actual +
             "); refresh and try again";
    case Kind::BasePlugin: return i + " ships with plivor; bundled plugins cannot be replaced";
    case Kind::UserPlugin:
      return i + " exists as your own plugin in " + shown(path) +
             " without a store receipt; the store never replaces it \u2014 remove it first";
    case Kind::Blocked: return i + " " + version + " is blocked by the store: " + reason;
    // requirement has to read on after `needs`: `plivor 2.0` with app_version 1.4 and host_os
    // `linux` gives `needs plivor 2.0; this plivor is 1.4 on linux`.
    case Kind::Incompatible: return i + " needs " + requirement + "; this plivor is " + app_version + " on " + host_os;
    case Kind::LocallyModified:
      return i + " was edited locally since the store installed it; confirm to replace it (a backup is kept in " +
             shown(backup) + ")";
    case Kind::Contract:
      return "the listing of " + i + " violates the catalog contract (" + detail + "); refresh, and report this if it persists";
    case Kind::TreeMismatch:
      return "the downloaded archive of " + i + " does not match the listed tree (" + expected + " vs " + actual +
             "); the repository may use export-ignore or eol attributes \u2014 nothing was installed";
    case Kind::Archive: return archive ? archive->message() : std::string();
    case Kind::Manifest: return "the downloaded plivor.json is invalid: " + (manifest ? manifest->text() : std::string());
    // actual comes first in this sentence: it is the id in the downloaded manifest, and expected
    // is the id of the listing. Swapping them would blame the wrong side.
    case Kind::IdMismatch: return "the downloaded manifest declares id " + q(actual) + ", the listing says " + q(expected);
    case Kind::VersionMismatch:
      return "the downloaded manifest of " + i + " says version " + manifest_version + ", the listing says " + listed;
    case Kind::EntryMissing:
      return i + " names the entry script " + q(entry) + ", which is not a file inside the plugin folder";
    case Kind::Replace: return value;
    case Kind::StartFailed:
      // The parentheses around the choice are needed: + binds tighter than ?:, so without them the
      // joined text would become the condition. When rolled_back is false the reader is sent to
      // the backup folder instead.
      return i + " failed to start after the install (" + reason + "); " +
             (rolled_back ? "the previous state was restored" : "check the backup folder");
    case Kind::Theme: return value;
    case Kind::BundledTheme: return q(name) + " is a theme compiled into plivor; it cannot be installed from the store";
    case Kind::LocalTheme:
      return "a theme named " + q(name) + " exists in " + shown(path) +
             " without a store receipt; the store never replaces it \u2014 delete it first";
    case Kind::NoUpdate: return i + " is already installed; the catalog has no newer or changed version to install";
    // action is a verb phrase that follows `cannot`, with the path right after it. From recovery,
    // `read the pending install journal` gives `cannot read the pending install journal`, then the
    // journal's path, a colon and the reason.
    case Kind::Io: return "cannot " + action + " " + shown(path) + ": " + source;
  }
  return value;
}

std::string StoreError::debug() const {
  const std::string di = debug_string(id);
  switch (kind) {
    case Kind::LocalArchive: return tuple("LocalArchive", debug_string(value));
    // A wrapped error renders itself inside the tuple, so the kinds nest: a fetch that answered
    // 404 begins with `Fetch(Status { url: `.
    case Kind::Fetch: return tuple("Fetch", fetch ? fetch->debug() : std::string());
    case Kind::Catalog: return tuple("Catalog", catalog ? catalog->debug() : std::string());
    case Kind::NoCatalog: return "NoCatalog";
    case Kind::Unknown: return fields("Unknown", {{"id", di}});
    case Kind::DigestMismatch: return fields("DigestMismatch", {{"what", debug_string(what)}, {"id", di}});
    case Kind::Endpoint: return tuple("Endpoint", debug_string(value));
    case Kind::StoreUnreachable: return tuple("StoreUnreachable", debug_string(value));
    case Kind::Busy: return "Busy";
    case Kind::InvalidId: return fields("InvalidId", {{"id", di}});
    case Kind::VersionChanged:
      return fields("VersionChanged", {{"id", di}, {"expected", debug_string(expected)}, {"actual", debug_string(actual)}});
    case Kind::BasePlugin: return fields("BasePlugin", {{"id", di}});
    case Kind::UserPlugin: return fields("UserPlugin", {{"id", di}, {"path", dbg(path)}});
    case Kind::Blocked:
      return fields("Blocked", {{"id", di}, {"version", debug_string(version)}, {"reason", debug_string(reason)}});
    case Kind::Incompatible:
      return fields("Incompatible", {{"id", di},
                                     {"requirement", debug_string(requirement)},
                                     {"app_version", debug_string(app_version)},
                                     {"host_os", debug_string(host_os)}});
    case Kind::LocallyModified: return fields("LocallyModified", {{"id", di}, {"backup", dbg(backup)}});
    case Kind::Contract: return fields("Contract", {{"id", di}, {"detail", debug_string(detail)}});
    case Kind::TreeMismatch:
      return fields("TreeMismatch", {{"id", di}, {"expected", debug_string(expected)}, {"actual", debug_string(actual)}});
    case Kind::Archive: return tuple("Archive", archive ? archive->debug() : std::string());
    // A manifest error is shown by its text as one escaped string, unlike the fetch, catalog and
    // archive errors, whose own debug form is nested unchanged.
    case Kind::Manifest: return tuple("Manifest", debug_string(manifest ? manifest->text() : std::string()));
    case Kind::IdMismatch: return fields("IdMismatch", {{"expected", debug_string(expected)}, {"actual", debug_string(actual)}});
    case Kind::VersionMismatch:
      // The last label is `manifest`, though its value comes from manifest_version; the member
      // called manifest holds the read error of the Manifest kind.
      return fields("VersionMismatch",
                    {{"id", di}, {"listed", debug_string(listed)}, {"manifest", debug_string(manifest_version)}});
    case Kind::EntryMissing: return fields("EntryMissing", {{"id", di}, {"entry", debug_string(entry)}});
    case Kind::Replace: return tuple("Replace", debug_string(value));
    case Kind::StartFailed:
      return fields("StartFailed",
                    {{"id", di}, {"reason", debug_string(reason)}, {"rolled_back", rolled_back ? "true" : "false"}});
    case Kind::Theme: return tuple("Theme", debug_string(value));
    case Kind::BundledTheme: return fields("BundledTheme", {{"name", debug_string(name)}});
    case Kind::LocalTheme: return fields("LocalTheme", {{"name", debug_string(name)}, {"path", dbg(path)}});
    case Kind::NoUpdate: return fields("NoUpdate", {{"id", di}});
    case Kind::Io:
      return fields("Io", {{"action", debug_string(action)}, {"path", dbg(path)}, {"source", debug_string(source)}});
  }
  return {};
}

}  // namespace plivor::store
