// Network interface totals from /proc/net/dev.
#include "core/providers/linux/kernel_file.hpp"
#include "core/providers/system_source.hpp"

namespace plivor::providers {

namespace {

class LinuxNetwork final : public NetworkSource {
 public:
  explicit LinuxNetwork(const SystemRoots& roots) : path_(roots.proc / "net" / "dev") {}

  // Replaces the whole list each time. A failed read, or a file above 1 MiB, empties it, so totals
  // from an earlier refresh are not taken for current ones.
  void refresh() override {
    if (detail::read_kernel_file(path_, buffer_, 1 << 20).ok()) interfaces_ = parse_net_dev(buffer_);
    else interfaces_.clear();
  }

  const std::vector<InterfaceCounters>& interfaces() const override { return interfaces_; }

 private:
  std::filesystem::path path_;
  // Kept between refreshes because read_kernel_file reuses its capacity.
  std::string buffer_;
  std::vector<InterfaceCounters> interfaces_;
};

}  // namespace

std::unique_ptr<NetworkSource> make_network_source(const SystemRoots& roots) {
  return std::make_unique<LinuxNetwork>(roots);
}

}  // namespace plivor::providers
