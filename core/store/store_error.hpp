// The errors of the Community Store: the store's own `StoreError`, and the lower layers' errors it
// carries unchanged: the store HTTP layer's `FetchError`, the catalog gate's `CatalogError` and
// the plugin archive readers' `ArchiveError`. Each renders its user message with text() and its
// variant with its fields with debug(). Plain owned values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/error.hpp"
#include "core/plugins/manifest/manifest.hpp"

namespace plivor::store {

// The failure of one store request or download.
struct FetchError {
  enum class Kind { Offline, Status, TooLarge, Io, Other };

  Kind kind = Kind::Other;
  std::string host;    // Offline
  std::string reason;  // Offline: the HTTP client's one-line text
  std::string url;     // Status: the requested URL
  std::uint16_t status = 0;
  std::string what;  // TooLarge: "the response" or "the archive"
  std::uint64_t limit = 0;
  std::filesystem::path path;  // Io
  std::string source;          // Io: the system's text
  std::string text;            // Other

  static FetchError offline(std::string host, std::string reason);
  static FetchError http_status(std::string url, std::uint16_t status);
  static FetchError too_large(std::string what, std::uint64_t limit);
  static FetchError io(std::filesystem::path path, std::string source);
  static FetchError other(std::string text);

  std::string message() const;
  std::string debug() const;
};

// The refusal of a catalog document or of the store key.
struct CatalogError {
  enum class Kind { Signature, Parse, Schema, Key };

  Kind kind = Kind::Signature;
  std::string text;     // Signature, Key: the verifier's message
  json::Error parse{};  // Parse
  std::uint32_t schema = 0;

  static CatalogError signature(std::string text);
  static CatalogError parse_error(json::Error error);
  static CatalogError unsupported_schema(std::uint32_t schema);
  static CatalogError key(std::string text);

  std::string message() const;
  std::string debug() const;
};

// The refusal of a plugin archive by the archive readers. The count variants carry the limit.
struct ArchiveError {
  enum class Kind {
    Open, NotAZip, ForeignEntry, NoManifest, UnsafePath, Symlink, Duplicate, TooManyFiles, TooManyDirectories,
    TooDeep, FileTooLarge, TotalTooLarge, SizeLied, Entry, Io, LocalLayout, Tree
  };

  Kind kind = Kind::Io;
  std::filesystem::path path;  // Open, NotAZip ("selected ZIP" for a local file), Io
  std::string name;            // the entry's name; Tree: the text
  std::string root;            // ForeignEntry
  std::string prefix;          // NoManifest
  std::string source;          // the system's or the ZIP reader's text
  std::uint64_t size = 0;      // FileTooLarge
  std::uint64_t limit = 0;     // TooManyFiles, TooManyDirectories, FileTooLarge, TotalTooLarge

  std::string message() const;
  std::string debug() const;
};

// The one error of every store operation. Its message is what the commands and the agent tools
// answer; ids and names stand between straight double quotes.
struct StoreError {
  enum class Kind {
    LocalArchive, Fetch, Catalog, NoCatalog, Unknown, DigestMismatch, Endpoint, StoreUnreachable, Busy, InvalidId,
    VersionChanged, BasePlugin, UserPlugin, Blocked, Incompatible, LocallyModified, Contract, TreeMismatch, Archive,
    Manifest, IdMismatch, VersionMismatch, EntryMissing, Replace, StartFailed, Theme, BundledTheme, LocalTheme,
    NoUpdate, Io
  };

  Kind kind = Kind::Io;
  // Io: a fixed verb phrase; with path and source.
  std::string action;
  std::filesystem::path path;  // Io, UserPlugin, LocalTheme
  std::string source;          // Io: the I/O error's text
  // The one text of LocalArchive, Endpoint, StoreUnreachable, and the rendered inner error of
  // Replace and Theme (whose error types live above the store).
  std::string value;
  std::string id;
  std::string name;
  std::string what;  // DigestMismatch: "the detail file", "the theme file", "plivor.json"
  std::string expected, actual;                  // VersionChanged, TreeMismatch, IdMismatch
  std::string version, reason;                   // Blocked; StartFailed's reason
  std::string requirement, app_version, host_os;  // Incompatible
  std::filesystem::path backup;                  // LocallyModified
  std::string detail;                            // Contract
  std::string listed, manifest_version;          // VersionMismatch
  std::string entry;                             // EntryMissing
  bool rolled_back = false;                      // StartFailed
  std::optional<FetchError> fetch;
  std::optional<CatalogError> catalog;
  std::optional<ArchiveError> archive;
  std::optional<plugins::ManifestReadError> manifest;

  static StoreError io(std::string action, std::filesystem::path path, std::string source) {
    StoreError e;
    e.kind = Kind::Io;
    e.action = std::move(action);
    e.path = std::move(path);
    e.source = std::move(source);
    return e;
  }
  static StoreError of(Kind kind);  // a variant without fields, or one the caller fills
  static StoreError of(Kind kind, std::string id) {
    StoreError e = of(kind);
    e.id = std::move(id);
    return e;
  }
  static StoreError from(FetchError error);
  static StoreError from(CatalogError error);
  static StoreError from(ArchiveError error);
  static StoreError from(plugins::ManifestReadError error);
  static StoreError endpoint(std::string text);
  // The replace and theme errors as their own types render them.
  static StoreError replace(std::string text);
  static StoreError theme(std::string text);

  static StoreError store_unreachable(std::string text);
  static StoreError local_archive(std::string text);

  std::string text() const;
  std::string debug() const;
};

}  // namespace plivor::store
