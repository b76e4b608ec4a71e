/*
 * Sweeps one folder for temporary files whose writer is gone or which have grown old. Both
 * overloads end in the same loop, the list form by wrapping its targets in a predicate. The name
 * is matched first, then the file's type, age and writer decide. A failed removal is recorded in
 * the Sweep and the loop goes on.
 */
#include "core/files/stale_temporaries.hpp"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

namespace plivor::files {
namespace {

namespace fs = std::filesystem;

// The writer's process id in a temporary file's name (after the prefix: "<pid>-<salt>-<n>").
std::optional<pid_t> writer_of(std::string_view rest) {
  // The whole part before the first dash must be a positive number: "412-9-1" gives 412, "41x-9-1"
  // and "0-9-1" give nothing. Zero must not pass, since kill would take it as the caller's process
  // group.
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
  return sweep_stale_temporaries(
      folder, [&](std::string_view target) { return std::find(targets.begin(), targets.end(), target) != targets.end(); },
      now);
}

Sweep sweep_stale_temporaries(const fs::path& folder, const std::function<bool(std::string_view)>& is_target,
                              fs::file_time_type now) {
  Sweep out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // ".<target>.tmp-<pid>-<salt>-<n>": the writer's part has no dot, so the last ".tmp-" ends
    // the target's name.
    const std::size_t tmp = name.rfind(".tmp-");
    // In ".a.json.tmp-7-3-1" tmp is 7, so the target is the 6 characters from index 1 and the
    // writer's part starts at 12. A tmp below 2 leaves no target name.
    if (!name.starts_with('.') || tmp == std::string::npos || tmp < 2) continue;
    if (!is_target(std::string_view(name).substr(1, tmp - 1))) continue;
    const auto pid = writer_of(std::string_view(name).substr(tmp + 5));
    std::error_code type_error;
    if (!pid || !it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
    std::error_code time_error;
    const auto changed = it->last_write_time(time_error);
    // A time that cannot be read counts as not old, so a running writer keeps its file.
    const bool old = !time_error && now - changed > stale_temporary_age;
    if (running(*pid) && !old) continue;
    std::error_code remove_error;
    // False without an error means the file was already gone; it goes in neither list.
    if (fs::remove(it->path(), remove_error)) {
      out.removed.push_back(it->path());
    } else if (remove_error) {
      out.failed.emplace_back(it->path(), remove_error);
    }
  }
  return out;
}

}  // namespace plivor::files
