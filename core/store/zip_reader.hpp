// Plugin archives read through libzip: the central directory and each entry's local header come
// from libzip, each entry's kind from the attributes its maker recorded, and its content is read
// raw and inflated here, so that no entry is ever read past its declared size plus one byte and
// its CRC-32 is checked when its data ends. An archive belongs to one thread at a time, and an
// entry never outlives its archive.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/store_error.hpp"

struct zip;
struct zip_file;

namespace plivor::store {

// The Unix mode of an entry whose central directory record names Unix (3) or MS-DOS (0) as its
// maker; none for another maker or for attributes of zero.
std::optional<std::uint32_t> zip_entry_mode(std::uint8_t maker, std::uint32_t external_attributes);

class ZipEntry {
 public:
  std::string name;       // as stored, made UTF-8
  std::uint64_t size = 0;  // the declared uncompressed size
  bool link = false;
  bool executable = false;

  // The content, never more than `size` + 1 bytes of it: ArchiveError::Io (named by the entry)
  // for a read error, a corrupt deflate stream or a wrong checksum, SizeLied when the data holds
  // another byte count than declared. Once per entry.
  std::expected<std::string, ArchiveError> read();

 private:
  friend class ZipArchive;
  struct Closer {
    void operator()(zip_file* file) const;
  };
  std::unique_ptr<zip_file, Closer> file_;
  bool deflated_ = false;
  std::optional<std::uint32_t> crc_;
};

class ZipArchive {
 public:
  // A regular file only: ArchiveError::Open when it cannot be opened, NotAZip when its central
  // directory does not read.
  static std::expected<ZipArchive, ArchiveError> open(const std::filesystem::path& path);
  // An archive held in memory, which must outlive the archive and its entries. NotAZip, with the
  // path text `shown`, when its central directory does not read.
  static std::expected<ZipArchive, ArchiveError> open_bytes(std::string_view bytes, const std::string& shown);

  std::uint64_t entry_count() const;
  // The name of entry `index` as entry() gives it, without opening the entry.
  std::optional<std::string> entry_name(std::uint64_t index) const;
  // Opens entry `index`, reading its local header. An unreadable header, encryption or a method
  // other than stored and deflate: ArchiveError::Entry named "#<index>".
  std::expected<ZipEntry, ArchiveError> entry(std::uint64_t index);

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, Closer> archive_;
};

}  // namespace plivor::store
