/*
 * Turns the text of a mounts table into mount entries, and the disks a source lists into the
 * sorted payload. Both paths are plain functions without shared state. Mount points keep their raw
 * bytes after parsing, and disk_list repairs them to UTF-8 just before sorting.
 */
#include "core/providers/disk.hpp"

#include <algorithm>
#include <array>

#include "core/providers/text_fields.hpp"
#include "core/text/utf8.hpp"

namespace plivor::providers {

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The length test comes first, so a backslash near the end of the field is copied as it is.
    // For \040 the value is 0*64 + 4*8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
        is_octal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // Three octal digits reach 511 (\777), which no byte holds; such an escape stays as literal
      // text.
      if (value <= 0xFF) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::vector<MountEntry> parse_mounts(std::string_view text) {
  std::vector<MountEntry> out;
  while (!text.empty()) {
    std::string_view line = detail::next_line(text);
    const std::string_view device = detail::next_word(line);
    const std::string_view mount_point = detail::next_word(line);
    const std::string_view type = detail::next_word(line);
    // Blank lines end here too, since their first word is empty.
    if (device.empty() || mount_point.empty() || type.empty()) continue;
    out.push_back({unescape(mount_point), unescape(type)});
  }
  return out;
}

bool is_ignored_file_system(std::string_view name) {
  static constexpr std::array<std::string_view, 11> ignored = {
      "proc", "devfs", "ramfs", "sysfs", "tmpfs", "autofs", "overlay", "devtmpfs", "efivarfs", "squashfs", "fuse.portal"};
  const std::string lower = ascii_lower(text::repair_utf8(name));
  return std::find(ignored.begin(), ignored.end(), lower) != ignored.end();
}

std::vector<DiskMountData> disk_list(const std::vector<DiskInfo>& disks) {
  std::vector<DiskMountData> out;
  for (const auto& disk : disks) {
    if (disk.total == 0 || is_ignored_file_system(disk.file_system)) continue;
    DiskMountData entry;
    entry.mount_point = text::repair_utf8(disk.mount_point);
    entry.total_bytes = disk.total;
    // Unsigned subtraction would wrap to a huge number if available exceeded total, so that case
    // counts as 0 used.
    entry.used_bytes = disk.total > disk.available ? disk.total - disk.available : 0;
    entry.usage_percent = usage_percent(entry.used_bytes, entry.total_bytes);
    out.push_back(std::move(entry));
  }
  // std::string orders by unsigned bytes, a prefix first.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.mount_point < b.mount_point; });
  return out;
}

}  // namespace plivor::providers
