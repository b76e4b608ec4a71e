/*
 * Opens a ZIP archive from a path or from memory and hands out its entries by index.
 * ZipArchive::entry() vets the central directory record and opens the entry's raw data;
 * ZipEntry::read() then uses up that handle, inflates where needed and checks length and CRC-32.
 * The libzip handles sit in unique_ptrs, so an early return releases them. Failures come back as
 * ArchiveError values built by the small helpers at the top.
 */
#include "core/store/zip_reader.hpp"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>

#include "core/files/read_file.hpp"

namespace plivor::store {

namespace {

constexpr std::size_t read_chunk = 8192;
constexpr std::size_t output_chunk = 64 * 1024;

ArchiveError archive_error(ArchiveError::Kind kind) {
  ArchiveError e;
  e.kind = kind;
  return e;
}

ArchiveError archive_error_named(ArchiveError::Kind kind, const std::string& name) {
  ArchiveError e = archive_error(kind);
  e.name = name;
  return e;
}

// The index stands in for the name, which is not known when the lookup itself fails.
ArchiveError entry_error(std::uint64_t index, std::string source) {
  ArchiveError e = archive_error(ArchiveError::Kind::Entry);
  e.name = "#" + std::to_string(index);
  e.source = std::move(source);
  return e;
}

ArchiveError read_error(const std::string& name, std::string source) {
  ArchiveError e = archive_error(ArchiveError::Kind::Io);
  e.path = name;
  e.source = std::move(source);
  return e;
}

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text may belong to the zip_error_t, so it is copied before zip_error_fini releases it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

std::optional<std::uint32_t> zip_entry_mode(std::uint8_t maker, std::uint32_t external_attributes) {
  if (external_attributes == 0) return std::nullopt;
  // The Unix mode is the upper half: 0x81ED0000 gives 0100755, a regular file.
  if (maker == ZIP_OPSYS_UNIX) return external_attributes >> 16;
  if (maker != ZIP_OPSYS_DOS) return std::nullopt;
  std::uint32_t mode = (external_attributes & 0x10) != 0 ? 040775 : 0100664;
  // Read-only. The mask leaves read and execute bits and no file type: 0100664 becomes 0444,
  // 040775 becomes 0555.
  if ((external_attributes & 0x01) != 0) mode &= 0555;
  return mode;
}

void ZipEntry::Closer::operator()(zip_file* file) const { zip_fclose(file); }
// zip_discard closes without writing changes back and, unlike zip_close, has no failure to report.
void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

std::expected<std::string, ArchiveError> ZipEntry::read() {
  if (!file_) return std::unexpected(read_error(name, "the entry was read already"));
  // Moving the handle out makes a second call fail the test above, and closes the file on every
  // return below.
  const auto file = std::move(file_);
  // One byte more than declared tells a longer content without reading the rest of it.
  const std::uint64_t cap = size == UINT64_MAX ? size : size + 1;
  std::string out;
  uLong crc = crc32(0, Z_NULL, 0);
  char input[read_chunk];
  bool ended = false;

  // libzip checks a stored entry's size itself when its data ends: a mismatch there is the
  // same lie as one found here.
  auto fread_error = [&](zip_file* f) {
    if (zip_error_code_zip(zip_file_get_error(f)) == ZIP_ER_INCONS) return archive_error_named(ArchiveError::Kind::SizeLied, name);
    return read_error(name, zip_file_strerror(f));
  };

  z_stream zs{};
  // Negative window bits select raw deflate, as ZIP data has no zlib header or trailer.
  if (deflated_ && inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::unexpected(read_error(name, "cannot start inflating"));
  // Ends inflation on every exit from here on; the pointer is null for a stored entry, whose
  // stream was never initialised.
  struct InflateEnd {
    z_stream* zs;
    ~InflateEnd() {
      if (zs) inflateEnd(zs);
    }
  } inflate_end{deflated_ ? &zs : nullptr};

  // Ends at the end of the data or at the cap. For a declared size of 10 the cap is 11: a stored
  // entry of 10 bytes needs a second round, where zip_fread returns 0 and sets `ended`, while one
  // of 11 or more fills the cap with `ended` still false.
  while (!ended && out.size() < cap) {
    if (!deflated_) {
      const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(cap - out.size(), read_chunk));
      const zip_int64_t n = zip_fread(file.get(), input, want);
      if (n < 0) return std::unexpected(fread_error(file.get()));
      if (n == 0) {
        ended = true;
        break;
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(input), static_cast<uInt>(n));
      out.append(input, static_cast<std::size_t>(n));
      continue;
    }
    // Refilled only once used up, because inflate may leave input over when its output room runs
    // out.
    if (zs.avail_in == 0) {
      const zip_int64_t n = zip_fread(file.get(), input, sizeof input);
      if (n < 0) return std::unexpected(fread_error(file.get()));
      if (n == 0) return std::unexpected(read_error(name, "the deflate stream ends before its end marker"));
      zs.next_in = reinterpret_cast<Bytef*>(input);
      zs.avail_in = static_cast<uInt>(n);
    }
    // The output grows by at most 64 KiB a round, so a huge declared size alone allocates nothing.
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(cap - out.size(), output_chunk));
    const std::size_t before = out.size();
    out.resize(before + room);
    // Set after the resize, which may have moved the buffer.
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    zs.avail_out = static_cast<uInt>(room);
    const int status = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = room - zs.avail_out;
    out.resize(before + produced);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + before), static_cast<uInt>(produced));
    // Z_BUF_ERROR means only that inflate could not progress with this input and room, so the next
    // round supplies more; other codes end the read.
    if (status == Z_STREAM_END) {
      ended = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      return std::unexpected(read_error(name, std::string("corrupt deflate stream: ") + (zs.msg ? zs.msg : "inflate failed")));
    }
  }
  // Tested before the checksum, since the CRC of content cut off at the cap proves nothing.
  if (!ended) return std::unexpected(archive_error_named(ArchiveError::Kind::SizeLied, name));
  if (crc_ && static_cast<std::uint32_t>(crc) != *crc_)
    return std::unexpected(read_error(name, "the CRC-32 of the data does not match the archive's"));
  // Catches shorter content, and deflated content one byte too long whose end marker was still
  // reached.
  if (out.size() != size) return std::unexpected(archive_error_named(ArchiveError::Kind::SizeLied, name));
  return out;
}

std::expected<ZipArchive, ArchiveError> ZipArchive::open(const std::filesystem::path& path) {
  auto file = files::open_regular_file(path);
  if (!file) {
    ArchiveError e = archive_error(ArchiveError::Kind::Open);
    e.path = path;
    e.source = file.error().message();
    return std::unexpected(std::move(e));
  }
  // zip_fdopen takes over the descriptor on success, so it gets a duplicate and `file` keeps its
  // own.
  const int fd = ::dup(file->fd());
  if (fd < 0) {
    ArchiveError e = archive_error(ArchiveError::Kind::Open);
    e.path = path;
    e.source = std::error_code(errno, std::system_category()).message();
    return std::unexpected(std::move(e));
  }
  int code = 0;
  zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  // On failure the duplicate still belongs to this function and has to be closed here.
  if (archive == nullptr) {
    ::close(fd);
    ArchiveError e = archive_error(ArchiveError::Kind::NotAZip);
    e.path = path;
    e.source = zip_error_text(code);
    return std::unexpected(std::move(e));
  }
  ZipArchive out;
  out.archive_.reset(archive);
  return out;
}

std::expected<ZipArchive, ArchiveError> ZipArchive::open_bytes(std::string_view bytes, const std::string& shown) {
  zip_error_t error;
  zip_error_init(&error);
  // Copies the message, then releases `error`, so it may run only once and the caller must return
  // straight after.
  auto not_a_zip = [&] {
    ArchiveError e = archive_error(ArchiveError::Kind::NotAZip);
    e.path = shown;
    e.source = zip_error_strerror(&error);
    zip_error_fini(&error);
    return e;
  };
  // The 0 tells libzip not to free the buffer, which stays the caller's and is read in place.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return std::unexpected(not_a_zip());
  zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // The archive owns the source only after a successful open; freeing it on the other path would
    // release it twice.
    zip_source_free(source);
    return std::unexpected(not_a_zip());
  }
  zip_error_fini(&error);
  ZipArchive out;
  out.archive_.reset(archive);
  return out;
}

std::optional<std::string> ZipArchive::entry_name(std::uint64_t index) const {
  const char* name = zip_get_name(archive_.get(), index, 0);
  // An index at or past entry_count() ends here.
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  // libzip answers -1 when there is no archive, as after a move from this object; that counts as
  // empty.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::expected<ZipEntry, ArchiveError> ZipArchive::entry(std::uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), index, 0, &st) != 0) return std::unexpected(entry_error(index, zip_strerror(archive_.get())));
  // libzip fills only the fields flagged in `valid`, so the flags are tested before name, size and
  // method are used.
  if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0 || (st.valid & ZIP_STAT_COMP_METHOD) == 0)
    return std::unexpected(entry_error(index, "the central directory record is incomplete"));
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE)
    return std::unexpected(entry_error(index, "the entry is encrypted"));
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
    return std::unexpected(entry_error(index, "compression method " + std::to_string(st.comp_method) + " is not supported"));
  // ZIP_FL_COMPRESSED yields the bytes as stored, which leaves inflating and the checksum to
  // read().
  zip_file* file = zip_fopen_index(archive_.get(), index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return std::unexpected(entry_error(index, zip_strerror(archive_.get())));

  ZipEntry entry;
  // Owned at once, so the error return below closes it too.
  entry.file_.reset(file);
  entry.name = st.name;
  entry.size = st.size;
  entry.deflated_ = st.comp_method == ZIP_CM_DEFLATE;
  // Without a recorded CRC, crc_ stays empty and read() skips that check.
  if ((st.valid & ZIP_STAT_CRC) != 0) entry.crc_ = st.crc;
  zip_uint8_t maker = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_.get(), index, 0, &maker, &attributes) != 0)
    return std::unexpected(entry_error(index, zip_strerror(archive_.get())));
  if (const auto mode = zip_entry_mode(maker, attributes)) {
    // 0120000 is the symbolic link type: 0120777 matches, 0100755 does not. Without a mode both
    // flags stay false.
    entry.link = (*mode & 0120000) == 0120000;
    entry.executable = (*mode & 0100) != 0;
  }
  return entry;
}

}  // namespace plivor::store
