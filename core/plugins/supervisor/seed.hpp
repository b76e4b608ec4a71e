// Seeding of the built-in plugins: at every start each built-in plugin is copied into
// `plugins/<id>` when the user does not have it, an untouched earlier copy is replaced by a newer
// built-in version, and a copy the user edited is kept (with the newer version noted). The record
// of what was seeded is `cache/seed.json`.
//
// Threads: blocking work on the calling thread, before the supervisor starts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plivor::plugins {

struct SeedEntry {
  std::optional<std::uint64_t> seeded;            // the built-in version last seeded or found equal
  std::optional<std::uint64_t> update_available;  // a newer built-in version not installed
  bool operator==(const SeedEntry&) const = default;
};

using SeedState = std::map<std::string, SeedEntry>;

std::filesystem::path seed_state_path(const std::filesystem::path& data_dir);

// Lenient about form: an entry may be {"seeded": n, "updateAvailable": n} (other keys ignored,
// null or missing fields absent) or [seeded, updateAvailable]; numbers are integers 0..2^64-1.
std::expected<SeedState, std::string> parse_seed_state(std::string_view text);
// Keys in byte order, `seeded` before `updateAvailable`, absent fields left out, two-space
// indentation and one final line feed.
std::string serialize_seed_state(const SeedState& state);
// Empty when the file cannot be read; empty with a warning when it does not parse.
SeedState load_seed_state(const std::filesystem::path& data_dir);

// a: the user removed it; b: install; c: the copy equals the built-in one; d: replace an
// untouched copy; e: the user edited an unchanged built-in one; f: both changed.
enum class SeedCase { a, b, c, d, e, f };
char seed_case_letter(SeedCase seed_case);
SeedCase decide_seed_case(std::optional<std::uint64_t> local, const SeedEntry* entry, std::uint64_t builtin);

struct SeedDecision {
  std::string plugin_id;
  SeedCase seed_case = SeedCase::a;
  std::uint64_t builtin = 0;
  std::optional<std::uint64_t> local;  // none without a local copy
};

struct SeedError {
  std::string action;  // "fingerprint", "list", "create", "copy into", "replace"
  std::filesystem::path path;
  std::error_code error;
  std::string message() const;
};

// One decision per built-in plugin, in listing order, or the first error that stopped seeding
// (the seed state is then not written). A missing built-in folder seeds nothing.
std::expected<std::vector<SeedDecision>, SeedError> seed_builtin_plugins(const std::filesystem::path& builtin_dir,
                                                                          const std::filesystem::path& data_dir);

}  // namespace plivor::plugins
