// The picture of one capture subject out of a window's whole PNG: decoded within fixed limits,
// cropped to the subject's rectangle in device pixels, magnified by a whole factor with
// nearest-neighbour replication and encoded again. Pure: shares nothing, logs nothing.
//
// Threads: any; run on the blocking pool, as decoding a large window takes a while.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/geometry.hpp"

namespace plivor::app::platform {

inline constexpr std::uint64_t capture_decode_limit = 64'000'000;  // pixels of the window's PNG
inline constexpr std::int32_t capture_edge_limit = 6000;            // the output's longer edge
inline constexpr std::size_t capture_decoder_memory = 67'108'864;   // the decoder's own buffers

struct CapturePng {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The subject reached past the captured image, so the picture holds only the part on it.
  bool cut = false;
};

// Device pixels of the decoded image.
struct CropRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const CropRect&) const = default;
};

struct CaptureSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const CaptureSize&) const = default;
};

// The PNG of the subject `rect` (CSS pixels) at `device_scale` device pixels per CSS pixel,
// magnified `scale` times (0 and 1: its own size), or the reason there is none.
std::expected<CapturePng, std::string> decode_capture_png(std::string png, Rect rect, double device_scale,
                                                          std::uint8_t scale);
// The rectangle cut at the image's edges; none when nothing of it lies on the image. `cut`, when
// given, says whether an edge had to cut it.
std::optional<CropRect> capture_crop_rect(Rect rect, double device_scale, std::uint32_t image_width,
                                          std::uint32_t image_height, bool* cut = nullptr);
std::expected<CaptureSize, std::string> scaled_capture_size(std::int32_t crop_width, std::int32_t crop_height,
                                                            std::uint8_t scale);
// Zero-filled; an allocation failure is an answer, not the end of the process.
std::expected<std::vector<std::uint8_t>, std::string> zeroed_capture_buffer(std::uint64_t bytes);

}  // namespace plivor::app::platform
