#include "app/host/restart.hpp"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace plivor::app::host {

std::string restart_program(char* const* argv) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "cannot find the running program: " + ec.message();
  // Marks rather than closes: a failed exec leaves this run's descriptors working.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
    return std::string("cannot mark the open descriptors: ") + std::strerror(errno);
  ::execv(exe.c_str(), argv);
  return "cannot start " + exe.string() + " again: " + std::strerror(errno);
}

}  // namespace plivor::app::host
