// A cheap identity of a folder tree's present state, from the metadata of its entries only: two
// equal stamps mean that no entry was added, removed, renamed or written in between (a write
// moves the change time, which no program sets). Entries whose name begins with a dot and
// `__pycache__` folders take no part, as in the plugin folder digest and hot reload. Blocking
// file work; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace plivor::files {

// Trees with more entries than this get no stamp.
inline constexpr std::size_t tree_stamp_entry_cap = 100000;

// 64 hexadecimal digits; nothing when the folder cannot be read whole or is too large.
std::optional<std::string> tree_stamp(const std::filesystem::path& folder);

}  // namespace plivor::files
