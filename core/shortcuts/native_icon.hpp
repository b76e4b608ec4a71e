// Native icons of pinned items and installed applications: the icon cache key of an icon source,
// its file "native-<16 hex>.png" in the icon cache folder, and the extraction that renders the
// icon once into that file and answers it as a data URL. The icon theme and the image decoder sit
// behind IconRenderer, so this file needs no toolkit.
//
// Threads: the shortcut worker's (any thread in tests); a renderer is used by one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shortcuts/shortcut_error.hpp"
#include "core/shortcuts/shortcut_platform.hpp"

namespace plivor::shortcuts {

inline constexpr std::string_view icons_log_target = "plivor_core::platform::shortcuts::windows_icons";
inline constexpr int native_icon_size = 256;

// 8-bit RGBA, not premultiplied, rows from the top.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

class IconRenderer {
 public:
  virtual ~IconRenderer() = default;
  // The file of the first name the icon theme has at 256 px; none when no theme has any.
  virtual std::optional<std::string> find_theme_icon(const std::vector<std::string>& names) = 0;
  // The icon names of the file's content type, best first (the name alone decides it).
  virtual std::vector<std::string> content_type_icon_names(const std::string& path) = 0;
  // The image file fitted into 256 x 256 (small images scaled up), or the decoder's error.
  virtual std::expected<IconImage, std::string> render(const std::string& file) = 0;
};

// Size ":" last-write nanoseconds since 1970 (0 before), links followed; "missing" when unreadable.
std::string file_stamp(const std::filesystem::path& path);
// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a64(std::string_view bytes);
// "native-" + 16 lower-case hexadecimal digits of the key's hash + ".png".
std::string native_icon_file_name(std::string_view key);

// Renders the source's icon into the cache folder unless its file exists, then answers the file
// inlined. No icon: a theme name no theme has, a file type without a themed icon.
std::expected<std::optional<std::string>, ShortcutError> extract_native_icon(const IconSource& source,
                                                                             const std::filesystem::path& cache_dir,
                                                                             IconRenderer& renderer);

}  // namespace plivor::shortcuts
