#include "app/host/web_extension/gl_driver_pages.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace plivor::app::host::web_extension {

namespace {

// The smaps text of a web process is a few hundred kilobytes; past this bound it is not read.
constexpr std::size_t smaps_bound = 16u << 20;

std::string_view basename_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view next_field(std::string_view& line) {
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = line.find(' ');
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

bool parse_hex(std::string_view text, std::uintptr_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

struct Mapping {
  PageRange range;
  bool candidate = false;
  bool anonymous_pages = true;  // until its "Anonymous:" line says otherwise
};

std::string read_own_smaps() {
  std::string text;
  const int fd = ::open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[65536];
  while (text.size() < smaps_bound) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A text cut at the bound may end inside a mapping's lines: nothing of it is trusted.
  if (text.size() >= smaps_bound) text.clear();
  return text;
}

}  // namespace

bool is_gl_driver_file(std::string_view path) {
  const std::string_view name = basename_of(path);
  if (name.starts_with("libLLVM") || name.starts_with("libgallium")) return true;
  return path.find("/dri/") != std::string_view::npos && name.ends_with(".so");
}

std::vector<PageRange> idle_driver_ranges(std::string_view smaps) {
  std::vector<PageRange> ranges;
  Mapping current;
  const auto finish = [&] {
    if (current.candidate && !current.anonymous_pages) ranges.push_back(current.range);
    current = {};
  };
  while (!smaps.empty()) {
    const auto newline = smaps.find('\n');
    std::string_view line = smaps.substr(0, newline);
    smaps.remove_prefix(newline == std::string_view::npos ? smaps.size() : newline + 1);
    std::string_view rest = line;
    const std::string_view first = next_field(rest);
    if (first.empty()) continue;
    if (first.back() == ':') {
      if (first == "Anonymous:") {
        std::string_view value = next_field(rest);
        current.anonymous_pages = value != "0";
      }
      continue;
    }
    // A mapping's header: range, permissions, offset, device, inode, then the path.
    finish();
    const auto dash = first.find('-');
    if (dash == std::string_view::npos) continue;
    PageRange range;
    if (!parse_hex(first.substr(0, dash), range.start) || !parse_hex(first.substr(dash + 1), range.end) ||
        range.end <= range.start)
      continue;
    const std::string_view perms = next_field(rest);
    next_field(rest);  // offset
    next_field(rest);  // device
    next_field(rest);  // inode
    const auto path_start = rest.find_first_not_of(' ');
    const std::string_view path = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
    current.range = range;
    current.candidate = perms.size() >= 2 && perms[1] != 'w' && path.starts_with('/') &&
                        !path.ends_with(" (deleted)") && is_gl_driver_file(path);
  }
  finish();
  return ranges;
}

std::uintptr_t release_gl_driver_pages() {
  std::uintptr_t released = 0;
  for (const PageRange& range : idle_driver_ranges(read_own_smaps())) {
    // Every page of such a range is the file's own: dropped, it is read back if it is touched.
    if (::madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED) == 0)
      released += range.end - range.start;
  }
  return released;
}

}  // namespace plivor::app::host::web_extension
