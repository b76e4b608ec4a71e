#pragma once
// A process and all its descendants, read from /proc: their pids, CPU time and memory.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <cerrno>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::app::bench {

// A small /proc file, or "" once its process is gone. The stream library throws when a read fails
// with ESRCH, which it does for a process that exits between the open and the read.
inline std::string read_proc_file(const std::filesystem::path& path, std::size_t limit = 1 << 20) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (ssize_t n; text.size() < limit && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      text.clear();
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The fields of /proc/<pid>/stat after the command name: the state is [0], field n is [n - 3].
inline std::vector<std::string> stat_fields(const std::filesystem::path& proc_dir) {
  const std::string text = read_proc_file(proc_dir / "stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return {};
  std::istringstream rest(text.substr(close + 2));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

// The root and every live process below it.
inline std::set<pid_t> tree_pids(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = stat_fields(it->path());
    if (fields.size() > 1) parent[std::stoi(name)] = std::stoi(fields[1]);
  }
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent)
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

// Each process's utime + stime, with that of its reaped children (cutime + cstime), in clock ticks.
inline std::map<pid_t, long long> tree_cpu_ticks(pid_t root) {
  std::map<pid_t, long long> ticks;
  for (pid_t pid : tree_pids(root)) {
    const auto f = stat_fields("/proc/" + std::to_string(pid));
    if (f.size() > 14) ticks[pid] = std::stoll(f[11]) + std::stoll(f[12]) + std::stoll(f[13]) + std::stoll(f[14]);
  }
  return ticks;
}

// The time spent between two readings; a process or thread new in the second counts from zero.
// Each thread's time on a CPU in nanoseconds (the first field of its schedstat), by process and
// thread id: finer than the clock ticks of the stat files, which a process idle for 20 s may not
// reach. A thread that ends between two readings takes its time with it.
inline std::map<std::pair<pid_t, pid_t>, long long> tree_cpu_ns(pid_t root) {
  std::map<std::pair<pid_t, pid_t>, long long> ns;
  for (pid_t pid : tree_pids(root)) {
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
      std::istringstream schedstat(read_proc_file(it->path() / "schedstat"));
      long long run = 0;
      if (schedstat >> run) ns[{pid, std::stoi(it->path().filename())}] = run;
    }
  }
  return ns;
}

template <typename Key>
long long cpu_since(const std::map<Key, long long>& before, const std::map<Key, long long>& after) {
  long long total = 0;
  for (const auto& [key, t] : after) {
    const auto it = before.find(key);
    total += t - (it == before.end() ? 0 : it->second);
  }
  return total;
}

inline double ticks_to_ms(long long ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A field of a process's smaps_rollup, in KiB.
inline long rollup_kib(pid_t pid, std::string_view field) {
  std::istringstream rollup(read_proc_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return 0;
}

inline long tree_pss_kib(pid_t root) {
  long total = 0;
  for (pid_t pid : tree_pids(root)) total += rollup_kib(pid, "Pss");
  return total;
}

}  // namespace plivor::app::bench
