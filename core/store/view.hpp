// The store's views that the MCP records carry: where an installed copy came from, the listed
// items with their detail, and the overview with the state of its catalog and the install in
// flight.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/record.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/store/catalog.hpp"
#include "core/store/compat.hpp"

namespace plivor::store {

// The values of these three enums are spelled out again in the EnumNames tables below. A new value
// needs a pair there and a larger array size, and for the first two enums a text as well.
enum class Origin { store, local };
enum class CatalogState { fresh, stale, unavailable };
enum class InstallPhase { downloading, verifying, installing, starting, done };

// The license and the push time may be missing; the record then writes null for them instead of
// leaving the member out.
struct RepoView {
  std::string url;
  std::string name_with_owner;
  std::optional<std::string> license;
  std::int64_t stars = 0;
  bool archived = false;
  std::optional<std::string> pushed_at;
};

// Used in two places that do not depend on each other: InstalledView holds a block of the
// installed version, StoreEntry a block of the listed one.
struct BlockView {
  std::string reason;
  std::optional<std::string> version;
};

// The copy of an item installed on this machine.
struct InstalledView {
  std::string version;
  std::string commit;
  Origin origin = Origin::store;
  bool modified = false;
  bool deactivated = false;
  std::optional<BlockView> blocked;
};

// The two versions can be equal: going from 1.0.0 to 1.0.0 with content_changed set is still an
// update. Code that only compares versions would miss it.
struct UpdateView {
  std::string from_version;
  std::string to_version;
  bool content_changed = false;
};

// One listed item with everything the store's screens and tools decide on.
struct StoreEntry {
  ItemKind kind = ItemKind::plugin;
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::vector<std::string> keywords;
  std::optional<std::string> icon;
  std::vector<std::string> screenshots;
  Author author;
  RepoView repo;
  std::optional<plugins::PluginRuntime> runtime;
  // The trailing underscore is needed because `requires` is a C++20 keyword; the JSON member is
  // still called "requires".
  Requires requires_;
  std::string path;
  std::string commit;
  std::string ref;
  std::string updated_at;
  // Empty when this machine has no copy of the item.
  std::optional<InstalledView> installed;
  std::optional<UpdateView> update;
  std::optional<BlockView> blocked;
  std::vector<Incompatibility> incompatible;
  // Starts as false, so an entry that has not been evaluated does not offer an install.
  bool installable = false;
};

// One item with its detail file.
struct StoreDetail {
  StoreEntry entry;
  std::optional<std::string> readme;
  std::optional<std::string> readme_html;
  std::vector<Release> releases;
};

// The one install in flight, as the overview reports it.
struct InstallProgress {
  ItemKind kind = ItemKind::plugin;
  std::string id;
  InstallPhase phase = InstallPhase::downloading;
  std::uint64_t received = 0;
  // May be empty, so a progress display has to manage with the received count alone.
  std::optional<std::uint64_t> total;
};

// The catalog as presented, with the state of the catalog itself.
struct StoreOverview {
  // The defaults describe a store without a catalog, so an overview that is not filled in does not
  // claim to be fresh.
  CatalogState catalog_state = CatalogState::unavailable;
  std::optional<std::string> generated_at;
  std::optional<std::uint64_t> fetched_at;  // Unix milliseconds
  std::optional<std::string> last_error;
  std::string app_version;
  std::optional<std::string> host_os;
  std::vector<StoreEntry> entries;
  std::optional<InstallProgress> pending;
};

}  // namespace plivor::store

namespace plivor::json {

// The arrays run in parallel: the text at an index describes the value at the same index, so both
// have to be reordered together.
template <>
struct EnumNames<store::Origin> {
  static constexpr std::array<std::pair<store::Origin, std::string_view>, 2> values{
      {{store::Origin::store, "store"}, {store::Origin::local, "local"}}};
  static constexpr std::string_view description = "Who put the installed copy there.";
  static constexpr std::array<std::string_view, 2> texts{
      {"Installed by the store; has a receipt.", "A folder or file the user placed; the store never replaces it."}};
};

template <>
struct EnumNames<store::CatalogState> {
  static constexpr std::array<std::pair<store::CatalogState, std::string_view>, 3> values{
      {{store::CatalogState::fresh, "fresh"},
       {store::CatalogState::stale, "stale"},
       {store::CatalogState::unavailable, "unavailable"}}};
  static constexpr std::string_view description = "How current the catalog behind an overview is.";
  static constexpr std::array<std::string_view, 3> texts{{"Fetched (or confirmed unchanged) during this session.",
                                                          "Served from the verified cache because the store did not answer.",
                                                          "No verified catalog at all."}};
};

// Has names only, without the description and texts that the two enums above carry.
template <>
struct EnumNames<store::InstallPhase> {
  static constexpr std::array<std::pair<store::InstallPhase, std::string_view>, 5> values{
      {{store::InstallPhase::downloading, "downloading"},
       {store::InstallPhase::verifying, "verifying"},
       {store::InstallPhase::installing, "installing"},
       {store::InstallPhase::starting, "starting"},
       {store::InstallPhase::done, "done"}}};
};

// Declares the RecordOf specialization of one view; the definitions are in view_records.cpp. The
// declarations belong in the header because an explicit specialization must be declared before its
// first use would instantiate the primary template. The last semicolon is left to the line that
// uses the macro, which is undefined again after the list.
#define PLIVOR_STORE_RECORD(T)               \
  template <>                                \
  struct RecordOf<store::T> {                \
    static const Record<store::T>& record(); \
  }
PLIVOR_STORE_RECORD(RepoView);
PLIVOR_STORE_RECORD(BlockView);
PLIVOR_STORE_RECORD(InstalledView);
PLIVOR_STORE_RECORD(UpdateView);
PLIVOR_STORE_RECORD(StoreEntry);
PLIVOR_STORE_RECORD(StoreDetail);
PLIVOR_STORE_RECORD(InstallProgress);
PLIVOR_STORE_RECORD(StoreOverview);
#undef PLIVOR_STORE_RECORD

}  // namespace plivor::json
