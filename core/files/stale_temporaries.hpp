// Removal of the temporary files that killed writes left behind. The owner of a folder (the
// configuration store, the theme store, seeding, the store journal) calls it once when it
// starts, for the targets it writes there.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::files {

// A temporary file older than this is removed even when its writer's process id is in use
// again: no write takes an hour.
inline constexpr std::chrono::hours stale_temporary_age{1};

// ".<target>.tmp-", how every temporary file of `target` begins.
std::string temp_prefix(std::string_view target);

struct Sweep {
  std::vector<std::filesystem::path> removed;
  std::vector<std::pair<std::filesystem::path, std::error_code>> failed;
};

// Removes, in `folder`, the regular files named as write_atomic names the temporary files of
// `targets` whose writer no longer runs or whose last change is more than an hour before `now`.
// Links, folders and files of other names are left alone. A folder that does not exist sweeps
// nothing.
Sweep sweep_stale_temporaries(const std::filesystem::path& folder, std::span<const std::string_view> targets,
                              std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());
// The same for an owner whose targets have names of a pattern (every "<name>.json" of a folder):
// `is_target` gets the file name of the target that a temporary file was written for.
Sweep sweep_stale_temporaries(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view target)>& is_target,
                              std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace plivor::files
