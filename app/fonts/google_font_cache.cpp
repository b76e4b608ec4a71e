/*
 * Maps the cache manifest to and from JSON and decides whether a family's folder can be reused.
 * Reading happens in layers: the records check the shape of the JSON, then `valid_cached_manifest`
 * checks identity and counts, then each listed file is reopened, measured and hashed, and at last
 * the faces are tied to those files. Names from the manifest are joined to the folder only to open
 * files, so the name test has to come before any open. `resolve_cached_faces` serves both a reused
 * folder and a fresh download, and its result is what `to_json` turns into the answer.
 */
#include "app/fonts/google_font_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "app/fonts/css/font_face_parser.hpp"
#include "core/files/read_file.hpp"
#include "core/hash/sha256.hpp"
#include "core/json/record.hpp"
#include "core/text/utf8.hpp"

namespace json = plivor::json;

// The three specialisations must stand ahead of the first use of the JSON functions on these
// types, since a template may not be specialised after it has been instantiated.
template <>
struct json::RecordOf<plivor::app::fonts::CachedFace> {
  using T = plivor::app::fonts::CachedFace;
  static const Record<T>& record() {
    // The member is `unicodeRange` in JSON but `unicode_range` in C++. It alone is optional, as a
    // face may carry no range.
    static const Record<T> r = Record<T>("CachedFace")
                                   .required("file", &T::file)
                                   .required("style", &T::style)
                                   .required("weight", &T::weight)
                                   .optional("unicodeRange", &T::unicode_range)
                                   .deny_unknown();
    return r;
  }
};

template <>
struct json::RecordOf<plivor::app::fonts::CachedFile> {
  using T = plivor::app::fonts::CachedFile;
  static const Record<T>& record() {
    static const Record<T> r =
        Record<T>("CachedFile").required("bytes", &T::bytes).required("sha256", &T::sha256).deny_unknown();
    return r;
  }
};

template <>
struct json::RecordOf<plivor::app::fonts::CachedManifest> {
  using T = plivor::app::fonts::CachedManifest;
  static const Record<T>& record() {
    // Faces and files are read through the two records above. Renaming or adding a member makes
    // existing manifests unreadable, and so causes a new download.
    static const Record<T> r = Record<T>("CachedManifest")
                                   .required("version", &T::version)
                                   .required("id", &T::id)
                                   .required("family", &T::family)
                                   .required("faces", &T::faces)
                                   .required("files", &T::files)
                                   .deny_unknown();
    return r;
  }
};

namespace plivor::app::fonts {

namespace fs = std::filesystem;

bool is_cached_face_file_name(std::string_view name) {
  // The length is 5 + 3 + 6 = 14, and testing it first keeps the digit loop within bounds. The
  // fixed form leaves no room for a slash or "..", so an accepted name such as font-012.woff2
  // stays inside the folder it is joined to.
  if (name.size() != 14 || !name.starts_with("font-") || !name.ends_with(".woff2")) return false;
  for (std::size_t i = 5; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::expected<void, ErrorChain> check_woff2_magic(std::string_view bytes) {
  // Used on a fresh download before it is written and again on each cached file before reuse.
  if (bytes.size() >= min_face_file_bytes && bytes.starts_with("wOF2")) return {};
  return std::unexpected(ErrorChain("downloaded font is not a WOFF2 file"));
}

std::expected<CachedManifest, std::string> read_manifest(std::string_view text) {
  // Only the shape is judged here: a manifest with version 2 is read without error and refused
  // later by `valid_cached_manifest`.
  auto manifest = json::from_text<CachedManifest>(text);
  if (!manifest) return std::unexpected(manifest.error().to_string());
  return std::move(*manifest);
}

std::string manifest_text(const CachedManifest& manifest) { return json::file_text(manifest); }

std::expected<GoogleFontFaces, ErrorChain> resolve_cached_faces(const CachedManifest& manifest, const fs::path& folder) {
  // Faces keep the manifest's order, and the first missing file refuses the whole family. The
  // paths are absolute only if `folder` is.
  GoogleFontFaces out{manifest.id, manifest.family, {}};
  out.faces.reserve(manifest.faces.size());
  for (const CachedFace& face : manifest.faces) {
    const fs::path path = folder / face.file;
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined counts as missing
    // too.
    if (!fs::is_regular_file(path, ec)) return std::unexpected(ErrorChain("cached face file is missing"));
    // A path may hold arbitrary bytes, but JSON strings must be UTF-8, hence the repair.
    out.faces.push_back({manifest.family, text::repair_utf8(path.native()), face.style, face.weight, face.unicode_range});
  }
  return out;
}

namespace {

// The file's bytes when the entry itself (links not followed) is a regular file of exactly
// `bytes` bytes; read once, sized from the record.
std::optional<std::string> read_listed_file(const fs::path& path, std::uint64_t bytes) {
  // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO with no writer from
  // hanging the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Type and size come from the open descriptor rather than the path, so they describe the very
  // file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Tested before the buffer is allocated, so a wrong record cannot ask for more than
  // `max_face_file_bytes` plus one.
  if (size > max_face_file_bytes || size != bytes) return std::nullopt;
  // One byte more than recorded, so a file that grew since is caught.
  std::string content(static_cast<std::size_t>(bytes) + 1, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    // A read may return less than asked or be interrupted by a signal, so the loop runs until end
    // of file or a full buffer. With 100 bytes recorded the buffer holds 101, and a count of 99 or
    // 101 is refused.
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != bytes) return std::nullopt;
  content.resize(got);
  return content;
}

bool files_intact(const CachedManifest& manifest, const fs::path& folder) {
  for (const auto& [name, file] : manifest.files) {
    if (!is_cached_face_file_name(name)) return false;
    if (file.bytes < min_face_file_bytes || file.bytes > max_face_file_bytes) return false;
    const auto content = read_listed_file(folder / name, file.bytes);
    // The hash is last because it costs the most; the size and the signature rule out many bad
    // files sooner.
    if (!content || !check_woff2_magic(*content) || hash::sha256_hex(*content) != file.sha256) return false;
  }
  return true;
}

bool faces_sound(const CachedManifest& manifest) {
  for (const CachedFace& face : manifest.faces) {
    // Ties each face to a file that `files_intact` has already checked, so a face cannot name
    // anything else.
    if (!manifest.files.contains(face.file)) return false;
    if (face.style != "normal" && face.style != "italic") return false;
    if (!css::parse_font_face_weight(face.weight)) return false;
  }
  return true;
}

}  // namespace

std::optional<CachedManifest> valid_cached_manifest(const fs::path& folder, const plivor::fonts::GoogleFont& font) {
  const auto text = files::read_file(folder / "manifest.json", max_manifest_bytes);
  if (!text) return std::nullopt;
  auto manifest = read_manifest(*text);
  if (!manifest) return std::nullopt;
  // Comparing the family as well as the id drops a folder whose catalog entry has since been given
  // another family name.
  if (manifest->version != 1 || manifest->id != font.id || manifest->family != font.family) return std::nullopt;
  if (manifest->faces.empty() || manifest->faces.size() > css::max_font_faces) return std::nullopt;
  if (manifest->files.empty() || manifest->files.size() > max_face_files) return std::nullopt;
  // The order matters: `files_intact` vets the names, and `faces_sound` then limits the faces to
  // them before the paths are resolved.
  if (!files_intact(*manifest, folder) || !faces_sound(*manifest)) return std::nullopt;
  if (!resolve_cached_faces(*manifest, folder)) return std::nullopt;
  return std::move(*manifest);
}

nlohmann::ordered_json to_json(const GoogleFontFaces& faces) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const GoogleFontFace& face : faces.faces) {
    nlohmann::ordered_json f = {{"family", face.family}, {"path", face.path}, {"style", face.style}, {"weight", face.weight}};
    // Left out rather than written as null when the face has no range.
    if (face.unicode_range) f["unicodeRange"] = *face.unicode_range;
    list.push_back(std::move(f));
  }
  return nlohmann::ordered_json{{"id", faces.id}, {"family", faces.family}, {"faces", std::move(list)}};
}

}  // namespace plivor::app::fonts
