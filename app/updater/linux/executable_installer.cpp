// The package is the program file itself: it replaces the running executable by one atomic
// rename and is executed in place of this process with the same arguments.
#include "app/updater/installer.hpp"

#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "app/host/restart.hpp"
#include "core/environment/own_variables.hpp"
#include "core/files/atomic_write.hpp"

namespace plivor::app::updater {

namespace {

// The arguments this process was started with.
std::expected<std::vector<std::string>, std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text;
  constexpr std::size_t cap = 1024 * 1024;  // the kernel's own bound is far lower
  for (char c; text.size() < cap && in.get(c);) text += c;
  if (text.empty()) return std::unexpected(std::string("cannot read the program's arguments from /proc/self/cmdline"));
  std::vector<std::string> args;
  std::string current;
  for (const char c : text) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

class ExecutableInstaller final : public Installer {
 public:
  explicit ExecutableInstaller(std::string running_version) : running_version_(std::move(running_version)) {}
  std::expected<void, std::string> install(std::string package) override {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot find the running program: " + ec.message());
    auto args = own_arguments();
    if (!args) return std::unexpected(args.error());
    // Written beside the executable and renamed over it; the target keeps its mode.
    if (auto written = files::write_atomic(exe, package); !written)
      return std::unexpected("cannot write " + written.error().failed_path().string() + ": " + written.error().message());
    struct stat st{};
    if (::stat(exe.c_str(), &st) != 0 || ::chmod(exe.c_str(), (st.st_mode & 07777) | 0111) != 0)
      return std::unexpected("cannot make " + exe.string() + " executable: " + std::error_code(errno, std::system_category()).message());
    std::vector<char*> argv;
    for (auto& a : *args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // As a restart does, with the path read before the rename (the link now names the old file).
    host::reap_children_before_exec(std::chrono::seconds(2));
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
      return std::unexpected(std::string("cannot mark the open descriptors: ") + std::strerror(errno));
    auto entries = updated_program_environment(running_version_);
    ::execve(exe.c_str(), argv.data(), environment::entry_pointers(entries).data());
    return std::unexpected("cannot start " + exe.string() + ": " + std::strerror(errno));
  }

 private:
  std::string running_version_;
};

}  // namespace

std::vector<std::string> updated_program_environment(const std::string& running_version) {
  auto entries = environment::for_children();
  const std::string marker = std::string(updated_from_variable) + "=";
  std::erase_if(entries, [&](const std::string& e) { return e.starts_with(marker); });
  entries.push_back(marker + running_version);
  return entries;
}

std::unique_ptr<Installer> make_executable_installer(std::string running_version) {
  return std::make_unique<ExecutableInstaller>(std::move(running_version));
}

}  // namespace plivor::app::updater
