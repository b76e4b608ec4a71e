/*
 * Unpacks the plugin folder of a repository ZIP into a staging folder and digests it, stopping at
 * the first refusal. digest_plugin_archive walks the entries in archive order: name and link
 * checks first, then ArchiveEntryRules::admit, and only then is the content read, written by
 * write_staged_file and added to the git tree. File and tree get the same bytes, so the tree id
 * describes what was staged. The rules object carries its counts from entry to entry and belongs
 * to a single archive.
 */
#include "core/store/archive_proof.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/store/git_tree.hpp"
#include "core/store/zip_reader.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::store {

namespace fs = std::filesystem;

namespace {

ArchiveError named(ArchiveError::Kind kind, std::string_view name) {
  ArchiveError e;
  e.kind = kind;
  e.name = std::string(name);
  return e;
}

ArchiveError over_limit(ArchiveError::Kind kind, std::uint64_t limit) {
  ArchiveError e;
  e.kind = kind;
  e.limit = limit;
  return e;
}

// `error` is an errno value. Refusals decided by the code itself pass EINVAL, so they read like a
// system error too.
ArchiveError write_error(fs::path path, int error) {
  ArchiveError e;
  e.kind = ArchiveError::Kind::Io;
  e.path = std::move(path);
  e.source = std::error_code(error, std::system_category()).message();
  return e;
}

// Empty parts are kept, because the path checks must see them: "a//b" gives "a", "", "b", and ""
// gives one empty part. The result therefore has at least one element, and back() is valid on it.
// The views point into `path`.
std::vector<std::string_view> components_of(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// Only the text before the first dot counts, since Windows reserves a device name with any
// extension: "nul.tar.gz" is refused, while "console" and "COM10" pass.
bool reserved_stem(std::string_view component) {
  std::string stem(component.substr(0, component.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

bool safe_component(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  // Steps by whole UTF-8 sequences, so `c` is a code point. Compared byte by byte, the range 0x7F
  // to 0x9F would also hit continuation bytes of ordinary letters.
  for (std::size_t i = 0; i < component.size();) {
    const auto sequence = text::utf8_sequence_at(component, i);
    if (sequence.length == 0) return false;
    const std::uint32_t c = sequence.scalar;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == ':' || c == '\\') return false;
    i += sequence.length;
  }
  // Windows drops trailing spaces and dots, so "a." and "a" would name the same file there.
  if (component.back() == ' ' || component.back() == '.') return false;
  return !reserved_stem(component);
}

// Owns one descriptor and closes it at the end of the scope, so the early returns in
// write_staged_file leave nothing open. A negative value means that none is held. Copying is ruled
// out because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Call this once the new descriptor is open: the next folder is opened relative to the old one,
  // which is closed here.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

std::string_view repository_name(std::string_view name_with_owner) {
  const std::size_t slash = name_with_owner.rfind('/');
  return slash == std::string_view::npos ? name_with_owner : name_with_owner.substr(slash + 1);
}

std::string archive_top_prefix(std::string_view repository, std::string_view commit) {
  return std::string(repository) + "-" + std::string(commit) + "/";
}

std::string archive_plugin_prefix(std::string_view top_prefix, std::string_view listed_path) {
  if (listed_path == ".") return std::string(top_prefix);
  while (listed_path.starts_with('/')) listed_path.remove_prefix(1);
  while (listed_path.ends_with('/')) listed_path.remove_suffix(1);
  // The closing "/" matters to callers that match by prefix: "repo-abc/plugins/clock/" does not
  // match a file in "repo-abc/plugins/clock2/".
  return std::string(top_prefix) + std::string(listed_path) + "/";
}

bool is_safe_archive_path(std::string_view path) {
  for (const auto component : components_of(path)) {
    if (!safe_component(component)) return false;
  }
  return true;
}

// The checks record as they go, so a refused file may already be counted or have its path stored.
// After a refusal the object is no longer fit for further entries.
std::expected<void, ArchiveError> ArchiveEntryRules::admit(std::string_view name, std::string_view relative,
                                                           std::uint64_t declared) {
  if (!is_safe_archive_path(relative)) return std::unexpected(named(ArchiveError::Kind::UnsafePath, name));
  if (components_of(relative).size() > limits_.max_depth) return std::unexpected(named(ArchiveError::Kind::TooDeep, name));
  // On a file system that ignores case, "A.txt" would overwrite "a.txt", so the second of the two
  // is refused.
  if (!lower_paths_.insert(text::lower_case_full(relative)).second)
    return std::unexpected(named(ArchiveError::Kind::Duplicate, name));
  // Counted first, then compared: with a limit of 5000, file 5000 passes and file 5001 is refused.
  if (++file_count_ > limits_.max_files) return std::unexpected(over_limit(ArchiveError::Kind::TooManyFiles, limits_.max_files));
  // Walks up through the parents: "a/b/c.txt" adds "a/b", then "a". A folder seen before adds
  // nothing, and the plugin folder itself is not counted.
  for (std::size_t slash = relative.rfind('/'); slash != std::string_view::npos; slash = relative.rfind('/', slash - 1)) {
    if (folders_.insert(std::string(relative.substr(0, slash))).second && folders_.size() > limits_.max_folders)
      return std::unexpected(over_limit(ArchiveError::Kind::TooManyDirectories, limits_.max_folders));
    // At 0, `slash - 1` would wrap round to npos and the search would start again from the end of
    // the path.
    if (slash == 0) break;
  }
  if (declared > limits_.max_file_bytes) {
    ArchiveError e = named(ArchiveError::Kind::FileTooLarge, name);
    e.size = declared;
    e.limit = limits_.max_file_bytes;
    return std::unexpected(std::move(e));
  }
  // The sum stops at the largest value instead of wrapping round to a small total that would pass
  // the limit.
  byte_total_ = declared > std::numeric_limits<std::uint64_t>::max() - byte_total_ ? std::numeric_limits<std::uint64_t>::max()
                                                                                   : byte_total_ + declared;
  if (byte_total_ > limits_.max_total_bytes)
    return std::unexpected(over_limit(ArchiveError::Kind::TotalTooLarge, limits_.max_total_bytes));
  return {};
}

std::expected<void, ArchiveError> write_staged_file(const fs::path& staging, std::string_view relative,
                                                    std::string_view bytes, bool executable) {
  // Used only to name the file in errors; the opens below go component by component from a
  // descriptor.
  const fs::path target = staging / fs::path(std::string(relative));
  const auto components = components_of(relative);
  // Keeps the walk inside the staging folder for callers that have not checked the path. A leading
  // "/" gives an empty first component and is refused as well.
  for (const auto component : components) {
    if (component.empty() || component == "." || component == "..") return std::unexpected(write_error(target, EINVAL));
  }
  Fd dir(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(write_error(target, errno));
  // Folder by folder from the staging folder down, never through a link.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const std::string component(components[i]);
    // EEXIST says only that the name is taken. The openat that follows decides whether it is a
    // real folder, since its flags make it fail on a file or a link.
    if (::mkdirat(dir.get(), component.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(write_error(target, errno));
    const int next = ::openat(dir.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return std::unexpected(write_error(target, errno));
    dir.reset(next);
  }
  const mode_t mode = executable ? 0755 : 0644;
  const std::string last(components.back());
  // Non-blocking, so a FIFO planted at the target cannot hold the write.
  Fd file(::openat(dir.get(), last.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (file.get() < 0) return std::unexpected(write_error(target, errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(write_error(target, errno));
  // fstat looks at the open descriptor, so the object tested is the one that gets written,
  // whatever happens to the name meanwhile.
  if (!S_ISREG(st.st_mode)) return std::unexpected(write_error(target, EINVAL));
  // openat's mode is cut by the umask and ignored for a file that already exists. With umask 077,
  // for example, 0755 would come out as 0700.
  if ((st.st_mode & 0777) != mode && ::fchmod(file.get(), mode) != 0) return std::unexpected(write_error(target, errno));
  // write may take fewer bytes than offered, so each round continues where the last one stopped.
  // Empty content skips the loop and leaves an empty file.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(write_error(target, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // Closed by hand because some file systems report a failed write only at this point. release()
  // keeps the destructor from closing the number a second time.
  if (::close(file.release()) != 0) return std::unexpected(write_error(target, errno));
  return {};
}

std::expected<ArchiveDigest, ArchiveError> digest_plugin_archive(const ArchiveProofInputs& inputs) {
  const std::string top = archive_top_prefix(inputs.repository, inputs.commit);
  const std::string plugin = archive_plugin_prefix(top, inputs.listed_path);
  auto archive = ZipArchive::open(inputs.archive);
  if (!archive) return std::unexpected(std::move(archive.error()));
  std::error_code ec;
  fs::create_directories(inputs.staging, ec);
  if (ec) {
    ArchiveError e;
    e.kind = ArchiveError::Kind::Io;
    e.path = inputs.staging;
    e.source = ec.message();
    return std::unexpected(std::move(e));
  }

  ArchiveEntryRules rules(inputs.limits);
  PluginTree tree;
  std::optional<std::string> manifest;
  const std::uint64_t count = archive->entry_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto entry = archive->entry(i);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const std::string& name = entry->name;
    // This check and the path and link checks come before the skip below, so a bad entry refuses
    // the archive even when it lies outside the plugin folder.
    if (!name.starts_with(top)) {
      ArchiveError e = named(ArchiveError::Kind::ForeignEntry, name);
      e.root = top;
      return std::unexpected(std::move(e));
    }
    // Folder entries end in "/", which the path check would take for an empty last component.
    std::string_view trimmed = name;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    if (!is_safe_archive_path(trimmed)) return std::unexpected(named(ArchiveError::Kind::UnsafePath, name));
    if (entry->link) return std::unexpected(named(ArchiveError::Kind::Symlink, name));
    // Folder entries need no work: writing a file creates its folders, and a git tree does not
    // record empty ones.
    if (name.ends_with('/') || name.ends_with('\\') || !name.starts_with(plugin) || name == plugin) continue;

    const std::string_view relative = std::string_view(name).substr(plugin.size());
    if (auto admitted = rules.admit(name, relative, entry->size); !admitted) return std::unexpected(std::move(admitted.error()));
    auto content = entry->read();
    if (!content) return std::unexpected(std::move(content.error()));
    if (auto written = write_staged_file(inputs.staging, relative, *content, entry->executable); !written)
      return std::unexpected(std::move(written.error()));
    if (auto inserted = insert_tree_file(tree, relative, *content, entry->executable); !inserted)
      return std::unexpected(std::move(inserted.error()));
    // Matches only at the root of the plugin folder, not "sub/plivor.json". The content is moved
    // out last, after the write and the tree have used it.
    if (relative == "plivor.json") manifest = std::move(*content);
  }
  if (!manifest) {
    ArchiveError e;
    e.kind = ArchiveError::Kind::NoManifest;
    e.prefix = plugin;
    return std::unexpected(std::move(e));
  }
  return ArchiveDigest{tree_id_hex(std::move(tree)), std::move(*manifest), rules.file_count(), rules.byte_total()};
}

}  // namespace plivor::store
