// The unpack of a plugin ZIP the user picked: the archive is read from memory, the plugin folder
// is the archive's root or the one folder below it that holds its only plivor.json, and that
// folder's files are written into a staging folder under the same entry rules and limits as a
// store archive's proof. Blocking; the local import runs it on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/store/store_error.hpp"

namespace plivor::store {

// The most entries a local archive may list, folders and entries outside the plugin included.
inline constexpr std::uint64_t max_local_archive_entries = 5200;

// The bytes of the plugin's plivor.json, or the first refusal. The staging folder is made only
// once the layout is settled; files written before a later refusal stay there for the caller
// to remove.
std::expected<std::string, ArchiveError> unpack_local_plugin_archive(std::string_view archive,
                                                                     const std::filesystem::path& staging);

}  // namespace plivor::store
