/*
 * Installs and updates bundled plugins in the user's plugin folder and leaves a locally changed
 * copy in place. For each bundled folder, seed_builtin_plugins first settles what an interrupted
 * run left, then compares the fingerprints of the bundled tree, the installed tree and the last
 * recorded seeding. decide_seed_case turns them into a case, and only b and d copy files, through
 * install_copy. The seed state file carries the recorded fingerprints between runs; it is written
 * once, after the loop, if an entry changed.
 */
#include "core/plugins/supervisor/seed.hpp"

#include "core/files/atomic_write.hpp"
#include "core/files/read_file.hpp"
#include "core/files/stale_temporaries.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/supervisor/file_checks.hpp"
#include "core/plugins/supervisor/leftovers.hpp"
#include "core/plugins/supervisor/plugin_tree.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/text/utf8.hpp"

namespace plivor::plugins {

namespace fs = std::filesystem;
namespace log = plivor::logging;
using Json = nlohmann::json;

namespace {

constexpr std::size_t max_seed_state_bytes = 1024 * 1024;

// A JSON null means no fingerprint. The unsigned test has to come first, because is_number_integer
// is also true for unsigned numbers: 18446744073709551615 read as int64_t would come out as -1 and
// be refused.
std::expected<std::optional<std::uint64_t>, std::string> read_fingerprint(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    if (value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::unexpected("invalid value: integer `" + std::to_string(value.get<std::int64_t>()) + "`, expected u64");
  }
  return std::unexpected("invalid type: " + plivor::json::describe_unexpected(value) + ", expected u64");
}

// Accepts an object, where either key may be missing, or an array of exactly two elements with
// seeded first: [5, null] gives seeded 5 and no update. Other object keys are ignored.
std::expected<SeedEntry, std::string> read_entry(const Json& value) {
  SeedEntry entry;
  const Json* seeded = nullptr;
  const Json* update = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("seeded"); it != value.end()) seeded = &*it;
    if (auto it = value.find("updateAvailable"); it != value.end()) update = &*it;
  } else if (value.is_array()) {
    if (value.size() != 2) return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected 2 elements");
    seeded = &value[0];
    update = &value[1];
  } else {
    return std::unexpected("invalid type: " + plivor::json::describe_unexpected(value) + ", expected struct SeedEntry");
  }
  for (auto [field, out] : {std::pair{seeded, &entry.seeded}, std::pair{update, &entry.update_available}}) {
    if (!field) continue;
    auto number = read_fingerprint(*field);
    if (!number) return std::unexpected(number.error());
    *out = *number;
  }
  return entry;
}

// Moves what the fingerprint skips (a virtual environment, caches, dot files) from the user's
// copy into the new one, at every depth where the new copy has the folder.
void carry_over_skipped(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    const fs::path target = to / name;
    std::error_code type_ec;
    // A skipped entry moves whole, with no descent into it. If the new copy already has that name,
    // the new one stays.
    if (is_skipped_tree_entry(name.native())) {
      if (fs::exists(fs::symlink_status(target, type_ec))) continue;
      std::error_code moved;
      fs::rename(it->path(), target, moved);
      if (moved) log::warn(seed_target, "could not keep a local file of a bundled plugin",
                           {{"path", it->path()}, {"error", os_error_text(moved)}});
    } else if (fs::is_directory(it->symlink_status(type_ec)) && detail::names_folder(target)) {
      carry_over_skipped(it->path(), target);
    }
  }
}

// The copy goes to a sibling folder first and takes the place of `dest` only once complete, so
// a failed copy never costs the user's copy.
std::expected<void, SeedError> install_copy(const fs::path& src, const fs::path& dest, const std::string& id,
                                            bool replace) {
  // Both helper folders are siblings of dest, so the renames stay within one parent. For id "foo"
  // they are ".foo.seed-new" and ".foo.seed-old"; recover_interrupted_seed builds the same names
  // and must change with them.
  const fs::path fresh = dest.parent_path() / ("." + id + ".seed-new");
  const fs::path old = dest.parent_path() / ("." + id + ".seed-old");
  remove_tree(fresh);
  std::error_code ec;
  fs::create_directories(fresh, ec);
  if (ec) return std::unexpected(SeedError{"create", fresh, ec});
  if (auto copied = copy_plugin_tree(src, fresh); !copied) {
    if (auto cleanup = remove_tree(fresh))
      log::warn(seed_target, "failed to remove a partial bundled plugin seed",
                {{"cleanup_error", os_error_text(cleanup)}, {"path", fresh}});
    return std::unexpected(SeedError{"copy into", fresh, copied.error()});
  }
  if (replace) {
    carry_over_skipped(dest, fresh);
    remove_tree(old);
    // Between this rename and the next, dest does not exist. If the process ends there, .seed-old
    // is what recover_interrupted_seed looks for.
    fs::rename(dest, old, ec);
    if (ec) {
      remove_tree(fresh);
      return std::unexpected(SeedError{"replace", dest, ec});
    }
  }
  fs::rename(fresh, dest, ec);
  if (ec) {
    std::error_code back;
    // If this rename fails as well, its error is dropped and the folder stays under .seed-old,
    // where the next run finds it.
    if (replace) fs::rename(old, dest, back);
    remove_tree(fresh);
    return std::unexpected(SeedError{replace ? "replace" : "create", dest, ec});
  }
  if (replace) remove_tree(old);
  return {};
}

// A seeding that died between its two renames left the user's copy aside: put it back, and drop
// a half-made copy, before the plugin is judged again.
void recover_interrupted_seed(const fs::path& dest, const std::string& id) {
  const fs::path old = dest.parent_path() / ("." + id + ".seed-old");
  std::error_code ec;
  if (detail::names_folder(old)) {
    // Both folders present means the second rename went through and only the clean-up was missing,
    // so the old one is dropped. With dest missing, the old one goes back.
    if (detail::names_folder(dest)) remove_tree(old);
    else fs::rename(old, dest, ec);
  }
  remove_tree(dest.parent_path() / ("." + id + ".seed-new"));
}

// What killed writes of the seed state left in the cache folder.
void sweep_seed_state_temporaries(const fs::path& data_dir) {
  const fs::path path = seed_state_path(data_dir);
  const std::string name = path.filename().native();
  const std::string_view targets[] = {name};
  const auto sweep = files::sweep_stale_temporaries(path.parent_path(), targets);
  for (const auto& removed : sweep.removed) {
    log::info(seed_target, "removed temporary file of an interrupted seed state write", {{"path", removed}});
  }
  for (const auto& [failed, error] : sweep.failed) {
    log::warn(seed_target, "cannot remove temporary file of an interrupted seed state write",
              {{"path", failed}, {"error", os_error_text(error)}});
  }
}

// A failure is only logged, as the next run can do without this record: a plugin just installed
// then has local equal to bundled, which is case c, and is recorded again.
void save_seed_state(const fs::path& data_dir, const SeedState& state) {
  const fs::path path = seed_state_path(data_dir);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::string error;
  if (ec) {
    error = os_error_text(ec);
  } else if (auto written = files::write_atomic(path, serialize_seed_state(state)); !written) {
    error = os_error_text(written.error().error);
  }
  if (!error.empty()) log::warn(seed_target, "could not persist the seed state", {{"path", path}, {"error", error}});
}

}  // namespace

fs::path seed_state_path(const fs::path& data_dir) { return data_dir / "cache" / "seed.json"; }

std::expected<SeedState, std::string> parse_seed_state(std::string_view text) {
  auto value = plivor::json::parse(text);
  if (!value) return std::unexpected(value.error().to_string());
  if (!value->is_object()) return std::unexpected("invalid type: " + plivor::json::describe_unexpected(*value) + ", expected a map");
  SeedState state;
  for (const auto& [id, item] : value->items()) {
    auto entry = read_entry(item);
    if (!entry) return std::unexpected(entry.error());
    state[id] = *entry;
  }
  return state;
}

std::string serialize_seed_state(const SeedState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [id, entry] : state) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    // An empty optional becomes a missing key, which read_entry reads back as empty. An entry with
    // neither value is still written as {}, since its mere presence separates case a from case b.
    if (entry.seeded) item["seeded"] = *entry.seeded;
    if (entry.update_available) item["updateAvailable"] = *entry.update_available;
    out[id] = std::move(item);
  }
  return plivor::json::to_file_text(out);
}

SeedState load_seed_state(const fs::path& data_dir) {
  const fs::path path = seed_state_path(data_dir);
  auto text = files::read_file(path, max_seed_state_bytes);
  // A file that cannot be read gives the empty state without a log line. With no entries, a plugin
  // whose folder the user removed is case b and gets installed again.
  if (!text) return {};
  auto state = parse_seed_state(*text);
  if (!state) {
    log::warn(seed_target, "ignoring an unreadable seed state", {{"path", path}, {"error", state.error()}});
    return {};
  }
  return std::move(*state);
}

// Right only while the enumerators run in order from a, starting at zero: c is then 2, and 'a' + 2
// is 'c'.
char seed_case_letter(SeedCase seed_case) { return static_cast<char>('a' + static_cast<int>(seed_case)); }

// The first match decides. Without a local copy, an existing entry gives a, which leaves the
// plugin out, and no entry gives b. Local 5 and bundled 5 is c, whatever was recorded. With local
// 5 and bundled 7, recorded 5 is d (untouched copy, new bundle), recorded 7 is e (local change,
// same bundle), and recorded 3 or nothing is f.
SeedCase decide_seed_case(std::optional<std::uint64_t> local, const SeedEntry* entry, std::uint64_t builtin) {
  if (!local) return entry ? SeedCase::a : SeedCase::b;
  if (*local == builtin) return SeedCase::c;
  const auto seeded = entry ? entry->seeded : std::nullopt;
  if (seeded && *seeded == *local) return SeedCase::d;
  if (seeded && *seeded == builtin) return SeedCase::e;
  return SeedCase::f;
}

std::string SeedError::message() const { return "cannot " + action + " " + path.string() + ": " + os_error_text(error); }

std::expected<std::vector<SeedDecision>, SeedError> seed_builtin_plugins(const fs::path& builtin_dir,
                                                                          const fs::path& data_dir) {
  std::vector<SeedDecision> decisions;
  sweep_seed_state_temporaries(data_dir);
  if (!detail::names_folder(builtin_dir)) {
    log::warn(seed_target, "bundled plugin resources are missing; base plugins were not seeded", {{"path", builtin_dir}});
    return decisions;
  }
  const fs::path plugins_dir = data_dir / "plugins";
  std::error_code ec;
  fs::create_directories(plugins_dir, ec);
  if (ec) return std::unexpected(SeedError{"create", plugins_dir, ec});
  SeedState state = load_seed_state(data_dir);
  bool changed = false;

  fs::directory_iterator it(builtin_dir, ec);
  if (ec) return std::unexpected(SeedError{"list", builtin_dir, ec});
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(SeedError{"list", builtin_dir, ec});
    std::error_code type_ec;
    if (!fs::is_directory(it->symlink_status(type_ec))) continue;
    const fs::path src = it->path();
    const std::string id = text::repair_utf8(src.filename().native());
    const fs::path dest = plugins_dir / id;
    // Has to come before the fingerprints: with the user's copy still set aside, the plugin would
    // look missing and be judged a or b.
    recover_interrupted_seed(dest, id);

    SeedDecision decision{id, SeedCase::a, 0, std::nullopt};
    auto builtin = plugin_tree_fingerprint(src);
    if (!builtin) return std::unexpected(SeedError{"fingerprint", src, builtin.error()});
    decision.builtin = *builtin;
    if (detail::names_folder(dest)) {
      auto local = plugin_tree_fingerprint(dest);
      if (!local) return std::unexpected(SeedError{"fingerprint", dest, local.error()});
      decision.local = *local;
    }
    const auto found = state.find(id);
    const SeedEntry* entry = found == state.end() ? nullptr : &found->second;
    decision.seed_case = decide_seed_case(decision.local, entry, decision.builtin);

    // Recorded in every case but f: the bundled fingerprint as seeded, and no waiting update. In
    // case a this keeps an entry in the state, so the plugin stays left out on later runs.
    SeedEntry next{decision.builtin, std::nullopt};
    switch (decision.seed_case) {
      case SeedCase::b:
      case SeedCase::d: {
        const bool replaced = decision.seed_case == SeedCase::d;
        if (auto installed = install_copy(src, dest, id, replaced); !installed) return std::unexpected(installed.error());
        log::info(seed_target, "installed bundled plugin", {{"plugin_id", id}, {"path", dest}, {"replaced", replaced}});
        break;
      }
      case SeedCase::f:
        log::warn(seed_target,
                  "bundled plugin has local changes and a newer bundled version; keeping the local copy until the "
                  "update is confirmed",
                  {{"plugin_id", id}, {"path", dest}});
        // seeded keeps its old value. With the bundled fingerprint there, the next run would find
        // recorded equal to bundled, decide e and clear the waiting update.
        next = SeedEntry{entry ? entry->seeded : std::nullopt, decision.builtin};
        break;
      default:
        break;
    }
    if (!entry || *entry != next) {
      state[id] = next;
      changed = true;
    }
    decisions.push_back(std::move(decision));
  }
  // A failed increment turns the iterator into the end iterator, so a listing cut short leaves the
  // loop like a finished one; only ec tells them apart.
  if (ec) return std::unexpected(SeedError{"list", builtin_dir, ec});
  if (changed) save_seed_state(data_dir, state);
  return decisions;
}

}  // namespace plivor::plugins
