// Reading a captured picture out of its in-memory stream within fixed limits: the size first
// (at most 320,000,000 bytes), one buffer of that size allocated fallibly, then reads of at
// most 16 KiB each. Pure over the source; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace plivor::app::host {

inline constexpr std::uint64_t max_capture_bytes = 320'000'000;
inline constexpr std::size_t capture_read_size = 16'384;

// A stream of bytes whose failures are texts.
class CaptureByteSource {
 public:
  virtual ~CaptureByteSource() = default;
  virtual std::expected<std::uint64_t, std::string> size() = 0;
  virtual std::expected<void, std::string> rewind() = 0;
  // Bytes delivered into `into`, at most `n` asked for.
  virtual std::expected<std::size_t, std::string> read(char* into, std::size_t n) = 0;
};

// Exactly size() bytes, or the reason there are none.
std::expected<std::string, std::string> read_capture_stream(CaptureByteSource& source);

// A growable in-memory stream, written once and read through the source interface.
class MemoryCaptureStream final : public CaptureByteSource {
 public:
  void append(const char* data, std::size_t n) { bytes_.append(data, n); }
  std::expected<std::uint64_t, std::string> size() override { return bytes_.size(); }
  std::expected<void, std::string> rewind() override {
    at_ = 0;
    return {};
  }
  std::expected<std::size_t, std::string> read(char* into, std::size_t n) override;

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace plivor::app::host
