#include "core/store/local/local_archive.hpp"

#include <map>
#include <optional>
#include <vector>

#include "core/store/archive_proof.hpp"
#include "core/store/zip_reader.hpp"

namespace plivor::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view manifest_name = "plivor.json";

ArchiveError archive_error(ArchiveError::Kind kind, std::string name = {}) {
  ArchiveError e;
  e.kind = kind;
  e.name = std::move(name);
  return e;
}

// One entry per distinct name, at its first record, read from its last one: a name recorded
// twice is one file, not a collision.
struct Listed {
  std::string name;
  std::uint64_t record = 0;
};

std::expected<std::vector<Listed>, ArchiveError> list_entries(ZipArchive& archive) {
  std::vector<Listed> out;
  std::map<std::string, std::size_t> seen;
  const std::uint64_t count = archive.entry_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto name = archive.entry_name(i);
    if (!name) {
      // An unnamed record cannot be listed by name; it keeps a place of its own.
      out.push_back({std::string(), i});
      continue;
    }
    auto [at, inserted] = seen.try_emplace(*name, out.size());
    if (inserted) {
      out.push_back({std::move(*name), i});
    } else {
      out[at->second].record = i;
    }
  }
  return out;
}

// The entry at list position `position`, its failures named by that position.
std::expected<ZipEntry, ArchiveError> open_listed(ZipArchive& archive, const Listed& listed, std::size_t position) {
  auto entry = archive.entry(listed.record);
  if (!entry && entry.error().kind == ArchiveError::Kind::Entry) entry.error().name = "#" + std::to_string(position);
  return entry;
}

}  // namespace

std::expected<std::string, ArchiveError> unpack_local_plugin_archive(std::string_view bytes, const fs::path& staging) {
  auto archive = ZipArchive::open_bytes(bytes, "selected ZIP");
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto entries = list_entries(*archive);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (entries->size() > max_local_archive_entries) {
    ArchiveError e = archive_error(ArchiveError::Kind::TooManyFiles);
    e.limit = archive_limits.max_files;
    return std::unexpected(std::move(e));
  }

  // Layout: headers only, nothing inflated and nothing written.
  std::vector<std::string> roots;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    auto entry = open_listed(*archive, (*entries)[i], i);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const std::string& name = entry->name;
    if (name == manifest_name) {
      roots.emplace_back();
    } else if (name.size() > manifest_name.size() && name.ends_with(manifest_name) &&
               name[name.size() - manifest_name.size() - 1] == '/') {
      const std::string folder = name.substr(0, name.size() - manifest_name.size() - 1);
      if (folder.find('/') != std::string::npos) return std::unexpected(archive_error(ArchiveError::Kind::LocalLayout));
      roots.push_back(folder + "/");
    }
  }
  if (roots.size() != 1) return std::unexpected(archive_error(ArchiveError::Kind::LocalLayout));
  const std::string root = roots.front();

  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) {
    ArchiveError e = archive_error(ArchiveError::Kind::Io);
    e.path = staging;
    e.source = ec.message();
    return std::unexpected(std::move(e));
  }

  ArchiveEntryRules rules(archive_limits);
  std::optional<std::string> manifest;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    auto entry = open_listed(*archive, (*entries)[i], i);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const std::string& name = entry->name;
    std::string_view trimmed = name;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    // Entries outside the plugin folder are passed over, but never an unsafe name or a link.
    if (!is_safe_archive_path(trimmed)) return std::unexpected(archive_error(ArchiveError::Kind::UnsafePath, name));
    if (entry->link) return std::unexpected(archive_error(ArchiveError::Kind::Symlink, name));
    if (name.ends_with('/') || name.ends_with('\\') || !name.starts_with(root) || name == root) continue;

    const std::string_view relative = std::string_view(name).substr(root.size());
    if (auto admitted = rules.admit(name, relative, entry->size); !admitted) return std::unexpected(std::move(admitted.error()));
    auto content = entry->read();
    if (!content) return std::unexpected(std::move(content.error()));
    if (auto written = write_staged_file(staging, relative, *content, entry->executable); !written)
      return std::unexpected(std::move(written.error()));
    if (relative == manifest_name) manifest = std::move(*content);
  }
  // The layout pass found the one manifest under the root, so a finished unpack holds it.
  if (!manifest) return std::unexpected(archive_error(ArchiveError::Kind::LocalLayout));
  return std::move(*manifest);
}

}  // namespace plivor::store
