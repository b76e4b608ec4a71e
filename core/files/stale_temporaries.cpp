#include "core/files/stale_temporaries.hpp"

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <optional>

namespace plivor::files {
namespace {

namespace fs = std::filesystem;

// The writer's process id in a temporary file's name (after the prefix: "<pid>-<salt>-<n>").
std::optional<pid_t> writer_of(std::string_view rest) {
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (ec != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// EPERM means the process exists under another user: still running.
bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::string temp_prefix(std::string_view target) { return "." + std::string(target) + ".tmp-"; }

Sweep sweep_stale_temporaries(const fs::path& folder, std::span<const std::string_view> targets,
                              fs::file_time_type now) {
  Sweep out;
  std::vector<std::string> prefixes;
  for (auto target : targets) prefixes.push_back(temp_prefix(target));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const auto& prefix : prefixes) {
      if (!name.starts_with(prefix)) continue;
      const auto pid = writer_of(std::string_view(name).substr(prefix.size()));
      std::error_code type_error;
      if (!pid || !it->is_regular_file(type_error) || it->is_symlink(type_error)) break;
      std::error_code time_error;
      const auto changed = it->last_write_time(time_error);
      const bool old = !time_error && now - changed > stale_temporary_age;
      if (running(*pid) && !old) break;
      std::error_code remove_error;
      if (fs::remove(it->path(), remove_error)) {
        out.removed.push_back(it->path());
      } else if (remove_error) {
        out.failed.emplace_back(it->path(), remove_error);
      }
      break;
    }
  }
  return out;
}

}  // namespace plivor::files
