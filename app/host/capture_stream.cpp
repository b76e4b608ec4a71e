/*
 * Copies a captured picture from a byte source into one string, and turns each failure into a text
 * that says which step broke. The steps run in a fixed order: ask the size, check it, allocate,
 * rewind, then read in pieces until the size is reached. The in-memory source shares one read
 * position between its read and its rewind.
 */
#include "app/host/capture_stream.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace plivor::app::host {

std::expected<std::string, std::string> read_capture_stream(CaptureByteSource& source) {
  auto size = source.size();
  if (!size) return std::unexpected("cannot size the web view capture: " + size.error());
  if (*size == 0) return std::unexpected(std::string("the web view returned an empty capture"));
  // Checked before the allocation, so an oversized capture never reserves memory; exactly
  // 320,000,000 bytes still passes.
  if (*size > max_capture_bytes)
    return std::unexpected("the web view's PNG is " + std::to_string(*size) + " bytes (limit " +
                           std::to_string(max_capture_bytes) + ")");
  std::string buffer;
  try {
    buffer.assign(static_cast<std::size_t>(*size), '\0');
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        std::string("cannot allocate the capture: memory allocation failed because the memory allocator returned an error"));
  }
  // A memory stream that was read before stands at its end; without the rewind its first read
  // would yield 0 bytes.
  if (auto rewound = source.rewind(); !rewound) return std::unexpected("cannot rewind the web view capture: " + rewound.error());
  std::uint64_t read = 0;
  while (read < *size) {
    // The last piece is cut to what is left: 40,000 bytes are asked for as 16,384, 16,384 and
    // 7,232.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(*size - read, capture_read_size));
    auto got = source.read(buffer.data() + read, n);
    if (!got) return std::unexpected("cannot read the web view capture: " + got.error());
    // No progress counts as a failure, since the loop would otherwise never end.
    if (*got == 0)
      return std::unexpected("the web view returned only " + std::to_string(read) + " of " + std::to_string(*size) +
                             " capture bytes");
    // A larger count would carry the offset past the buffer.
    if (*got > n) return std::unexpected(std::string("the web view reported more capture bytes than requested"));
    read += *got;
  }
  return buffer;
}

std::expected<std::size_t, std::string> MemoryCaptureStream::read(char* into, std::size_t n) {
  // The position never passes the size, so the subtraction cannot wrap; at the end the count is 0.
  const std::size_t count = std::min(n, bytes_.size() - at_);
  std::memcpy(into, bytes_.data() + at_, count);
  at_ += count;
  return count;
}

}  // namespace plivor::app::host
