// Disks from /proc/self/mounts text and the disk payload built from them. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/payloads.hpp"

namespace plivor::providers {

struct MountEntry {
  std::string mount_point;  // octal escapes decoded; raw bytes
  std::string file_system;
};

// Every line in file order; \040, \011, \012 and \134 (and any other three-digit octal escape)
// decoded. A line with fewer than three fields is left out.
std::vector<MountEntry> parse_mounts(std::string_view text);

// What the disk source lists for one mount.
struct DiskInfo {
  std::string mount_point;  // raw bytes
  std::string file_system;  // raw bytes
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};

// Pseudo and in-memory file systems the disk payload leaves out (compared with ASCII letters
// lower-cased).
bool is_ignored_file_system(std::string_view name);

// Leaves out totals of 0 and ignored file systems, then sorts by the UTF-8 bytes of the mount
// point (stable; duplicates kept).
std::vector<DiskMountData> disk_list(const std::vector<DiskInfo>& disks);

}  // namespace plivor::providers
