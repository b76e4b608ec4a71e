/*
 * Fingerprints a plugin's folder and copies it, with the same entries skipped in both. The
 * fingerprint first collects the files and links, sorts them, then feeds each path and its content
 * to one hasher, so the order in which the file system lists them has no effect. Empty folders do
 * not count. An error ends either operation at once, and a copy that fails leaves what it had
 * already written.
 */
#include "core/plugins/supervisor/plugin_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "core/hash/siphash.hpp"
#include "core/text/utf8.hpp"

namespace plivor::plugins {

namespace fs = std::filesystem;

namespace {

struct TreeFile {
  std::vector<std::string> components;  // as UTF-8 text
  fs::path path;
  bool link = false;
};

std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<std::vector<TreeFile>, std::error_code> collect(const fs::path& root) {
  std::vector<TreeFile> files;
  // A stack of folders still to visit, each with its path components below the root. The visiting
  // order is free because the caller sorts the result.
  std::vector<std::pair<fs::path, std::vector<std::string>>> pending{{root, {}}};
  while (!pending.empty()) {
    auto [folder, prefix] = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(ec);
    // A failed increment turns the iterator into the end iterator and leaves the loop, which is
    // why `ec` is tested again after it.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return std::unexpected(ec);
      const std::string name = it->path().filename().native();
      if (is_skipped_tree_entry(name)) continue;
      auto components = prefix;
      components.push_back(text::repair_utf8(name));
      // Does not follow links, so a linked folder is recorded as a link and not entered, and a
      // link to a parent cannot cause an endless walk.
      const auto status = it->symlink_status(ec);
      if (ec) return std::unexpected(ec);
      if (fs::is_directory(status)) {
        pending.emplace_back(it->path(), std::move(components));
      } else if (fs::is_symlink(status) || fs::is_regular_file(status)) {
        files.push_back({std::move(components), it->path(), fs::is_symlink(status)});
      } else {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));  // a FIFO, socket or device
      }
    }
    if (ec) return std::unexpected(ec);
  }
  return files;
}

std::expected<void, std::error_code> hash_file(hash::SipHasher13& hasher, const fs::path& path) {
  // The path may have changed since it was collected: O_NOFOLLOW refuses a link put in its place,
  // and O_NONBLOCK keeps the open from hanging on a FIFO, which the type test then rejects.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const auto error = S_ISREG(st.st_mode) ? last_error() : std::make_error_code(std::errc::invalid_argument);
    ::close(fd);
    return std::unexpected(error);
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  // Writing the length ahead of the bytes marks where this file ends and the next path begins.
  hasher.write_u64_le(length);
  std::array<std::uint8_t, 65536> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    // Asks for no more than the announced length, so bytes appended meanwhile are left out. A file
    // of 70000 bytes takes 65536 and then 4464 if no read falls short; an empty one reads 0 and
    // stops.
    const auto got = ::read(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), length - total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved before the close, which may overwrite errno.
      const auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    hasher.write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    total += static_cast<std::uint64_t>(got);
    if (total == length) break;
  }
  ::close(fd);
  // A file that shrank while it was read would hash bytes it no longer has.
  if (total != length) return std::unexpected(std::make_error_code(std::errc::io_error));
  return {};
}

}  // namespace

bool is_skipped_tree_entry(std::string_view name) { return name == "__pycache__" || name.starts_with('.'); }

std::expected<std::uint64_t, std::error_code> plugin_tree_fingerprint(const fs::path& root) {
  auto files = collect(root);
  if (!files) return std::unexpected(files.error());
  // Compares component by component, not as joined text: `a\b` sorts before `a-b` here, while as
  // plain strings `a-b` would come first. Changing the order changes fingerprints.
  std::sort(files->begin(), files->end(), [](const TreeFile& a, const TreeFile& b) { return a.components < b.components; });
  hash::SipHasher13 hasher;
  for (const auto& file : *files) {
    std::string relative;
    for (const auto& part : file.components) relative += (relative.empty() ? "" : "\\") + part;
    hasher.write(relative);
    // The byte 0xFF does not occur in UTF-8, so it ends the path unmistakably.
    hasher.write_u8(0xFF);
    // A link counts by the text of its target, which is not opened, so a dangling link is no
    // error.
    if (file.link) {
      std::error_code ec;
      const std::string target = fs::read_symlink(file.path, ec).native();
      if (ec) return std::unexpected(ec);
      hasher.write_u64_le(target.size());
      hasher.write(target);
    } else if (auto hashed = hash_file(hasher, file.path); !hashed) {
      return std::unexpected(hashed.error());
    }
  }
  return hasher.finish();
}

// Files in `target` that `source` lacks are kept. Subfolders are created as needed, but `target`
// itself should exist beforehand.
std::expected<void, std::error_code> copy_plugin_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    if (is_skipped_tree_entry(it->path().filename().native())) continue;
    const fs::path to = target / it->path().filename();
    const auto status = it->symlink_status(ec);
    if (ec) return std::unexpected(ec);
    if (fs::is_directory(status)) {
      fs::create_directories(to, ec);
      if (ec) return std::unexpected(ec);
      if (auto copied = copy_plugin_tree(it->path(), to); !copied) return copied;
    } else {
      // copy_file follows links, so a link to a file arrives as a regular file with its content,
      // and a link to a folder is an error.
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
      if (ec) return std::unexpected(ec);
    }
  }
  if (ec) return std::unexpected(ec);
  return {};
}

}  // namespace plivor::plugins
