// ZIP archives for the archive tests, written by libzip itself: entries with their maker's
// attributes, stored or deflated or otherwise compressed, encrypted when asked; and the two
// faults a writer would not make, patched into the bytes afterwards (a declared size that lies,
// a wrong CRC-32).
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace plivor::store::testing {

inline constexpr std::uint32_t unix_file = 0100644u << 16;
inline constexpr std::uint32_t unix_exec = 0100755u << 16;
inline constexpr std::uint32_t unix_link = 0120777u << 16;

struct ZipItem {
  std::string name;  // a name ending in "/" is a folder entry
  std::string content{};
  std::uint8_t maker = ZIP_OPSYS_UNIX;
  std::uint32_t attributes = unix_file;
  std::int32_t method = ZIP_CM_DEFLATE;
  bool encrypted = false;
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& item : items) {
    zip_int64_t index = -1;
    if (item.name.ends_with('/')) {
      index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
      ASSERT_NE(source, nullptr);
      index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      ASSERT_GE(index, 0) << item.name << ": " << zip_strerror(archive);
      ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), item.method, 0), 0);
      if (item.encrypted) {
        ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret"), 0);
      }
    }
    ASSERT_GE(index, 0) << item.name << ": " << zip_strerror(archive);
    ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, item.maker, item.attributes), 0);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Overwrites a 32-bit field of the named entry in its central directory record and in its
// local header (offsets counted from each signature).
inline void patch_entry_field(const std::filesystem::path& path, const std::string& name, std::size_t central_offset,
                              std::size_t local_offset, std::uint32_t value) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  bool found = false;
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    const std::size_t length = u16(at + 28);
    if (bytes.compare(at + 46, length, name) != 0) continue;
    put(at + central_offset);
    put(u32(at + 42) + local_offset);
    found = true;
  }
  ASSERT_TRUE(found) << name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void patch_declared_size(const std::filesystem::path& path, const std::string& name, std::uint32_t size) {
  patch_entry_field(path, name, 24, 22, size);
}

inline void patch_crc(const std::filesystem::path& path, const std::string& name, std::uint32_t crc) {
  patch_entry_field(path, name, 16, 14, crc);
}

}  // namespace plivor::store::testing
