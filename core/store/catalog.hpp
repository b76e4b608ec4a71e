// The catalog document `catalog-v1.json` as the store holds it once verified: the listing with
// its items and block list, and the records the store's views and tools carry (what an item is,
// who owns it, what it needs from this machine). Immutable values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/record.hpp"
#include "core/plugins/manifest/manifest.hpp"

namespace plivor::store {

enum class ItemKind { plugin, theme };

struct Author {
  std::string login;
  std::string url;
};

// The systems an item runs on when its listing names none.
std::vector<std::string> default_requires_os();

struct Requires {
  std::optional<std::string> plivor;
  std::vector<std::string> os = default_requires_os();
  std::vector<std::string> external;
};

struct Repository {
  std::int64_t id = 0;
  std::string url;
  std::string name_with_owner;
  std::optional<std::string> license;
  std::int64_t stars = 0;
  std::int64_t open_issues = 0;
  std::optional<std::string> pushed_at;
  bool archived = false;
};

// The descriptive block both kinds of entry share; its members stand in the entry object itself.
struct EntryMeta {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::vector<std::string> keywords;
  std::optional<std::string> icon;
  std::vector<std::string> screenshots;
  Requires requires_;
  Author author;
  Repository repo;
  std::string path;
  std::string updated_at;
  std::string detail_sha256;
};

struct PluginSource {
  std::string commit;
  std::string ref;
  std::string archive_url;
  std::string tree_oid;
  std::string manifest_sha256;
};

struct ThemeSource {
  std::string commit;
  std::string ref;
  std::string file_url;
  std::string sha256;
};

struct PluginEntry {
  EntryMeta meta;
  plugins::PluginRuntime runtime = plugins::PluginRuntime::python;
  PluginSource source;
};

struct ThemeEntry {
  EntryMeta meta;
  ThemeSource source;
};

// One element of `items`: a plugin or a theme, told apart by its member `kind`.
struct Entry {
  std::variant<PluginEntry, ThemeEntry> item;

  ItemKind kind() const { return item.index() == 0 ? ItemKind::plugin : ItemKind::theme; }
  const EntryMeta& meta() const;
  const std::string& commit() const;
  const std::string& ref() const;
  const PluginEntry* plugin() const { return std::get_if<PluginEntry>(&item); }
  const ThemeEntry* theme() const { return std::get_if<ThemeEntry>(&item); }
};

// An item the store withdraws; without a version every version of it.
struct BlockEntry {
  ItemKind kind = ItemKind::plugin;
  std::string id;
  std::string reason;
  std::optional<std::string> version;
};

struct Listing {
  std::uint32_t schema = 1;
  std::string generated_at;
  std::vector<Entry> items;
  std::vector<BlockEntry> blocklist;
};

// The first block entry, in document order, of that kind and id that names no version or
// exactly `version` (compared as text, not as SemVer); none when nothing blocks the item.
const BlockEntry* find_block(const std::vector<BlockEntry>& blocklist, ItemKind kind, std::string_view id,
                             std::string_view version);
// The reason of that entry, borrowed from the block list.
std::optional<std::string_view> find_block_reason(const std::vector<BlockEntry>& blocklist, ItemKind kind,
                                                  std::string_view id, std::string_view version);

// Reads verified document bytes as a Listing; the first fault refuses the whole document. The
// schema number is not judged here.
std::expected<Listing, json::Error> read_listing(std::string_view bytes);

// One published release tag that matched an item.
struct Release {
  std::string version;
  std::string tag;
  std::string commit;
  std::optional<std::string> published_at;
};

// An item's detail file `items/<kind>/<id>.json`, tied to the catalog by its listed SHA-256;
// its own kind, id and version are read for validity only.
struct Detail {
  std::uint32_t schema = 1;
  ItemKind kind = ItemKind::plugin;
  std::string id;
  std::string version;
  std::optional<std::string> readme;  // Markdown, as published
  std::vector<Release> releases;
};

}  // namespace plivor::store

namespace plivor::json {

template <>
struct EnumNames<store::ItemKind> {
  static constexpr std::array<std::pair<store::ItemKind, std::string_view>, 2> values{
      {{store::ItemKind::plugin, "plugin"}, {store::ItemKind::theme, "theme"}}};
  static constexpr std::string_view description = "What a catalog entry is: a plugin folder or a theme file.";
};

template <>
struct RecordOf<store::Author> {
  static const Record<store::Author>& record();
};
template <>
struct RecordOf<store::Requires> {
  static const Record<store::Requires>& record();
};
template <>
struct RecordOf<store::Release> {
  static const Record<store::Release>& record();
};
template <>
struct RecordOf<store::Detail> {
  static const Record<store::Detail>& record();
};

#define PLIVOR_CATALOG_RECORD(T)             \
  template <>                                \
  struct RecordOf<store::T> {                \
    static const Record<store::T>& record(); \
  }
PLIVOR_CATALOG_RECORD(Repository);
PLIVOR_CATALOG_RECORD(EntryMeta);
PLIVOR_CATALOG_RECORD(PluginSource);
PLIVOR_CATALOG_RECORD(ThemeSource);
PLIVOR_CATALOG_RECORD(BlockEntry);
PLIVOR_CATALOG_RECORD(Listing);
#undef PLIVOR_CATALOG_RECORD

// An entry is one object whose member `kind` picks the variant; kind, then the variant's own
// members, then the shared block are judged, in that order.
template <>
struct Codec<store::Entry> {
  static std::expected<store::Entry, Error> read(const Node& node);
  static nlohmann::ordered_json write(const store::Entry& entry);
};

}  // namespace plivor::json
