// The catalog document's reader: the records of the listing, its block entries, and the entry
// tagged by `kind`.
#include "core/store/catalog.hpp"

namespace plivor::store {

// The lambda compiles for each alternative of `item`, so each needs a `meta` member. Its return
// type is spelled out because a deduced one would be a copy, and the method would return a
// reference to a temporary. The reference is valid as long as the entry keeps its current item.
const EntryMeta& Entry::meta() const {
  return std::visit([](const auto& e) -> const EntryMeta& { return e.meta; }, item);
}
// The sources of plugins and themes are different types; `commit` and `ref` are read here by name,
// so both types have to keep them.
const std::string& Entry::commit() const {
  return std::visit([](const auto& e) -> const std::string& { return e.source.commit; }, item);
}
const std::string& Entry::ref() const {
  return std::visit([](const auto& e) -> const std::string& { return e.source.ref; }, item);
}

// The first match wins, so the order of the list decides which reason is shown when both a general
// block and one for this version apply. The pointer leads into `blocklist` and is no longer valid
// once that vector changes; null means not blocked.
const BlockEntry* find_block(const std::vector<BlockEntry>& blocklist, ItemKind kind, std::string_view id,
                             std::string_view version) {
  for (const BlockEntry& block : blocklist) {
    // A block without a version covers every version of the item. One with a version must equal
    // the asked one; there is no range or ordering.
    if (block.kind == kind && block.id == id && (!block.version || *block.version == version)) return &block;
  }
  return nullptr;
}

// The view refers to the text inside the block, so it must not outlive `blocklist`. An empty
// reason still means blocked; only nullopt means that no block applies.
std::optional<std::string_view> find_block_reason(const std::vector<BlockEntry>& blocklist, ItemKind kind,
                                                  std::string_view id, std::string_view version) {
  const BlockEntry* block = find_block(blocklist, kind, id, version);
  if (block == nullptr) return std::nullopt;
  return block->reason;
}

// Parsing and checking happen in one step, and the records further down decide which members are
// needed and which may be left out.
std::expected<Listing, json::Error> read_listing(std::string_view bytes) { return json::from_text<Listing>(bytes); }

}  // namespace plivor::store

namespace plivor::json {

using namespace store;

namespace {

// Members with a default still refuse null, unless their form allows it.
const FieldOptions no_null{.null = Null::value};

// A member of the entry that its variant reads itself: judged once, a repeat refused first.
template <class T>
Status read_once(std::optional<T>& slot, const Node::Member& member) {
  // The filled slot doubles as the mark that the member was seen, so a repeat is refused even when
  // its value is the same. The caller must start with an empty slot.
  if (slot) return std::unexpected(member.key_error("duplicate field `" + std::string(member.key) + "`"));
  auto value = json::read<T>(member.value);
  if (!value) return std::unexpected(std::move(value.error()));
  slot = std::move(*value);
  return {};
}

// Tests the JSON kind first, so a number, a list or null is reported as a wrong variant
// identifier. A string or an object goes on to the runtime's own reader, which judges its content.
std::expected<plugins::PluginRuntime, Error> read_runtime(const Node& node) {
  if (node.kind() != Node::Kind::string && node.kind() != Node::Kind::object) {
    return std::unexpected(node.invalid_type("variant identifier"));
  }
  return json::read<plugins::PluginRuntime>(node);
}

}  // namespace

// The record is built on the first call and shared afterwards; C++ makes the initialisation of a
// local static safe across threads. `stars`, `openIssues` and `archived` may be left out but not
// be null, while `license` and `pushedAt` are listed without that restriction.
const Record<Repository>& RecordOf<Repository>::record() {
  static const Record<Repository> r = Record<Repository>("Repository")
                                          .required("id", &Repository::id)
                                          .required("url", &Repository::url)
                                          .required("nameWithOwner", &Repository::name_with_owner)
                                          .optional("license", &Repository::license)
                                          .optional("stars", &Repository::stars, no_null)
                                          .optional("openIssues", &Repository::open_issues, no_null)
                                          .optional("pushedAt", &Repository::pushed_at)
                                          .optional("archived", &Repository::archived, no_null)
                                          .ignore_unknown();
  return r;
}

// Read from the whole entry object: the kind's own members are unknown here and skipped.
const Record<EntryMeta>& RecordOf<EntryMeta>::record() {
  // `requires` is a C++ keyword, so the member is called requires_ while the JSON name stays as it
  // is. ignore_unknown is needed here: without it `kind`, `runtime` and `source` would not fit
  // this record.
  static const Record<EntryMeta> r = Record<EntryMeta>("EntryMeta")
                                         .required("id", &EntryMeta::id)
                                         .required("name", &EntryMeta::name)
                                         .required("version", &EntryMeta::version)
                                         .optional("description", &EntryMeta::description, no_null)
                                         .optional("keywords", &EntryMeta::keywords, no_null)
                                         .optional("icon", &EntryMeta::icon)
                                         .optional("screenshots", &EntryMeta::screenshots, no_null)
                                         .optional("requires", &EntryMeta::requires_, no_null)
                                         .required("author", &EntryMeta::author)
                                         .required("repo", &EntryMeta::repo)
                                         .required("path", &EntryMeta::path)
                                         .required("updatedAt", &EntryMeta::updated_at)
                                         .required("detailSha256", &EntryMeta::detail_sha256)
                                         .ignore_unknown();
  return r;
}

// All five members are required, so a plugin entry without its tree id or manifest hash fails to
// read and does not turn up later with an empty value.
const Record<PluginSource>& RecordOf<PluginSource>::record() {
  static const Record<PluginSource> r = Record<PluginSource>("PluginSource")
                                            .required("commit", &PluginSource::commit)
                                            .required("ref", &PluginSource::ref)
                                            .required("archiveUrl", &PluginSource::archive_url)
                                            .required("treeOid", &PluginSource::tree_oid)
                                            .required("manifestSha256", &PluginSource::manifest_sha256)
                                            .ignore_unknown();
  return r;
}

// Shares `commit` and `ref` with the plugin source, which Entry's accessors depend on. The rest
// differs: a file address and its hash in place of an archive address, a tree id and a manifest
// hash.
const Record<ThemeSource>& RecordOf<ThemeSource>::record() {
  static const Record<ThemeSource> r = Record<ThemeSource>("ThemeSource")
                                           .required("commit", &ThemeSource::commit)
                                           .required("ref", &ThemeSource::ref)
                                           .required("fileUrl", &ThemeSource::file_url)
                                           .required("sha256", &ThemeSource::sha256)
                                           .ignore_unknown();
  return r;
}

// `version` may be left out, which find_block takes as a block on all versions of the item.
const Record<BlockEntry>& RecordOf<BlockEntry>::record() {
  static const Record<BlockEntry> r = Record<BlockEntry>("BlockEntry")
                                          .required("kind", &BlockEntry::kind)
                                          .required("id", &BlockEntry::id)
                                          .required("reason", &BlockEntry::reason)
                                          .optional("version", &BlockEntry::version)
                                          .ignore_unknown();
  return r;
}

// `generatedAt` is the only required member. A listing without `schema` reads as schema 1; `items`
// and `blocklist` may be missing too, but an explicit null is refused for all three.
const Record<Listing>& RecordOf<Listing>::record() {
  static const Record<Listing> r = Record<Listing>("Listing")
                                       .optional("schema", &Listing::schema, std::uint32_t{1}, no_null)
                                       .required("generatedAt", &Listing::generated_at)
                                       .optional("items", &Listing::items, no_null)
                                       .optional("blocklist", &Listing::blocklist, no_null)
                                       .ignore_unknown();
  return r;
}

// Reads the object in passes: `kind` first, then the members of that kind, then the shared ones.
// This fixes which error wins when there are several: a missing `kind` is reported before a
// missing `source`, and that before a missing `id`. Members of the other kind are passed over, so
// a theme that carries a `runtime` still reads.
std::expected<Entry, Error> Codec<Entry>::read(const Node& node) {
  if (node.kind() != Node::Kind::object) return std::unexpected(node.invalid_type("internally tagged enum Entry"));
  const auto members = node.members();
  std::optional<ItemKind> kind;
  bool kind_seen = false;
  // Goes through all members instead of stopping at the first match, so `kind` may stand anywhere
  // in the object and a second one is noticed.
  for (const auto& member : members) {
    if (member.key != "kind") continue;
    if (kind_seen) return std::unexpected(member.key_error("duplicate field `kind`"));
    kind_seen = true;
    if (member.value.kind() != Node::Kind::string) return std::unexpected(member.value.invalid_type("variant identifier"));
    auto value = json::read<ItemKind>(member.value);
    if (!value) return std::unexpected(std::move(value.error()));
    kind = *value;
  }
  if (!kind) return std::unexpected(node.error_at_end("missing field `kind`"));

  if (*kind == ItemKind::plugin) {
    std::optional<plugins::PluginRuntime> runtime;
    std::optional<PluginSource> source;
    for (const auto& member : members) {
      // Starts out as success and stays so for members that are neither `runtime` nor `source`;
      // those are left to the EntryMeta pass.
      Status status;
      if (member.key == "runtime") {
        // `runtime` does its own check for a repeat because its value goes through read_runtime,
        // which read_once does not call.
        if (runtime) return std::unexpected(member.key_error("duplicate field `runtime`"));
        auto value = read_runtime(member.value);
        if (!value) return std::unexpected(std::move(value.error()));
        runtime = *value;
      } else if (member.key == "source") {
        status = read_once(source, member);
      }
      if (!status) return std::unexpected(std::move(status.error()));
    }
    // Tested ahead of `source`, so a plugin entry that lacks both is reported for its runtime.
    if (!runtime) return std::unexpected(node.error_at_end("missing field `runtime`"));
    if (!source) return std::unexpected(node.error_at_end("missing field `source`"));
    // Reads the same node again, this time for the shared members; it comes last, so faults in the
    // plugin's own members are reported first.
    auto meta = json::read<EntryMeta>(node);
    if (!meta) return std::unexpected(std::move(meta.error()));
    return Entry{PluginEntry{std::move(*meta), *runtime, std::move(*source)}};
  }
  // Whatever is not a plugin is read as a theme from here on, so a further ItemKind would need its
  // own branch above this line.
  std::optional<ThemeSource> source;
  for (const auto& member : members) {
    if (member.key != "source") continue;
    if (auto status = read_once(source, member); !status) return std::unexpected(std::move(status.error()));
  }
  if (!source) return std::unexpected(node.error_at_end("missing field `source`"));
  auto meta = json::read<EntryMeta>(node);
  if (!meta) return std::unexpected(std::move(meta.error()));
  return Entry{ThemeEntry{std::move(*meta), std::move(*source)}};
}

// ordered_json keeps the order of insertion, so the output runs `kind`, the shared members,
// `runtime` for a plugin, then `source`.
nlohmann::ordered_json Codec<Entry>::write(const Entry& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = std::string(enum_name(entry.kind()));
  const nlohmann::ordered_json meta = to_ordered(entry.meta());
  // The shared members are copied one by one to lie flat beside `kind`, which is the layout that
  // read() takes; nested under a key of their own, they would not be found.
  for (const auto& [key, value] : meta.items()) out[key] = value;
  if (const PluginEntry* plugin = entry.plugin()) {
    out["runtime"] = std::string(enum_name(plugin->runtime));
    out["source"] = to_ordered(plugin->source);
  } else {
    // plugin() gave null, so the entry is a theme. The dereference relies on there being just
    // these two kinds.
    out["source"] = to_ordered(entry.theme()->source);
  }
  return out;
}

}  // namespace plivor::json
