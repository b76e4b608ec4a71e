// Disks from /proc/self/mounts with statvfs.
#include <sys/statvfs.h>

#include "core/providers/linux/kernel_file.hpp"
#include "core/providers/system_source.hpp"

namespace plivor::providers {

namespace {

constexpr std::size_t mounts_cap = 8 << 20;

class LinuxDisks final : public DiskSource {
 public:
  explicit LinuxDisks(const SystemRoots& roots) : mounts_path_(roots.proc / "self" / "mounts") {}

  void refresh() override {
    disks_.clear();
    if (!detail::read_kernel_file(mounts_path_, buffer_, mounts_cap).ok()) return;
    for (auto& mount : parse_mounts(buffer_)) {
      DiskInfo disk{std::move(mount.mount_point), std::move(mount.file_system), 0, 0};
      // Pseudo file systems are left out of the payload anyway; not asking them spares an
      // automount of every autofs entry.
      struct statvfs st {};
      if (!is_ignored_file_system(disk.file_system) && ::statvfs(disk.mount_point.c_str(), &st) == 0) {
        disk.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
        disk.available = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
      }
      disks_.push_back(std::move(disk));
    }
  }

  const std::vector<DiskInfo>& disks() const override { return disks_; }

 private:
  std::filesystem::path mounts_path_;
  std::string buffer_;
  std::vector<DiskInfo> disks_;
};

}  // namespace

std::unique_ptr<DiskSource> make_disk_source(const SystemRoots& roots) { return std::make_unique<LinuxDisks>(roots); }

}  // namespace plivor::providers
