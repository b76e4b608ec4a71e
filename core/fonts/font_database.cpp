/*
 * Turns folders of font files into a flat list of scanned faces. The folder walk picks out the
 * font files and hands each one to a loader, which maps it, opens its faces one by one through
 * FreeType, asks fontconfig for the family names and appends the result. Failures are skipped
 * rather than reported, so a caller sees them only as absent faces. The caller owns the set of
 * visited folders and passes the same one to each call of a scan.
 */
#include "core/fonts/font_database.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>

#include <algorithm>
#include <system_error>

namespace plivor::fonts {

namespace fs = std::filesystem;

namespace {

// More faces than any real collection holds: a damaged header cannot keep the scan busy.
constexpr FT_Long max_faces_per_file = 4096;

// A read-only mapping of a regular file, opened without blocking (a FIFO named like a font
// must not hang the scan).
class MappedFile {
 public:
  // Each early return leaves data_ null, which is how the caller detects failure. The descriptor
  // may already be open by then; the destructor closes it in either case.
  explicit MappedFile(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<const FT_Byte*>(p);
    size_ = static_cast<std::size_t>(st.st_size);
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<FT_Byte*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const FT_Byte* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  int fd_ = -1;
  const FT_Byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

struct FontDatabase::Library {
  FT_Library ft = nullptr;
  Library() {
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    if (ft != nullptr) FT_Done_FreeType(ft);
  }
};

FontDatabase::FontDatabase() : library_(std::make_unique<Library>()) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Library type to
// delete it.
FontDatabase::~FontDatabase() = default;

void FontDatabase::load_folder(const fs::path& folder, VisitedFolders& visited) {
  // Depth first, the files of a folder before its subfolders, each in name order; a stack
  // rather than recursion, so a deep tree cannot exhaust the thread's stack.
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    const fs::path canonical = fs::canonical(dir, ec);
    // Inserting the canonical path both tests and marks the folder. Two links to one folder
    // resolve to the same string, so the second insert fails and the folder is passed over.
    if (ec || !fs::is_directory(canonical, ec) || !visited.insert(canonical.native()).second) continue;

    std::vector<std::string> names;
    for (fs::directory_iterator it(canonical, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().native());
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> subfolders;
    for (const std::string& name : names) {
      const fs::path path = canonical / name;
      const fs::file_status st = fs::status(path, ec);
      if (ec) continue;
      if (fs::is_directory(st)) {
        subfolders.push_back(path);
      } else if (fs::is_regular_file(st) && is_font_file_name(name)) {
        load_file(path);
      }
    }
    // Pushed in reverse because the stack pops from the back: for subfolders a and b, b goes in
    // first and a is read next, with everything below a before b.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
}

void FontDatabase::load_file(const fs::path& file) {
  if (library_->ft == nullptr) return;
  const MappedFile mapped(file);
  if (mapped.data() == nullptr) return;
  const auto size = static_cast<FT_Long>(mapped.size());
  // Starts at 1 because the real number is known only after face 0 opens. If face 0 fails, the
  // count stays 1 and the loop ends; a later face that fails is skipped alone.
  FT_Long count = 1;
  for (FT_Long index = 0; index < count && index < max_faces_per_file; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library_->ft, mapped.data(), size, index, &face) != 0) continue;
    if (index == 0) count = face->num_faces;
    ScannedFace scanned;
    if (FcPattern* pattern = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(file.c_str()),
                                                 static_cast<unsigned int>(index), nullptr)) {
      FcChar8* name = nullptr;
      for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
        // The string belongs to the pattern, so it is copied before FcPatternDestroy.
        scanned.families.emplace_back(reinterpret_cast<const char*>(name));
      }
      FcPatternDestroy(pattern);
    }
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    scanned.fixed_pitch = post != nullptr && post->isFixedPitch != 0;
    // The post table read above belongs to the face, so the flag is taken first. The face in turn
    // reads from the mapping, which therefore has to outlive this call.
    FT_Done_Face(face);
    faces_.push_back(std::move(scanned));
  }
}

}  // namespace plivor::fonts
