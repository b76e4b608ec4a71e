// Icon files of the shortcuts area: the media types of image extensions, an image file inlined
// as a data URL, and the naming of cached website icons in the icon cache folder. Pure apart
// from the file reads; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plivor::shortcuts {

inline constexpr std::string_view iconfile_log_target = "plivor_core::shortcuts::iconfile";
inline constexpr std::size_t icon_inline_cap = 524288;

// The final name of a path with trailing separators and "." steps ignored; none for the root and
// for a path ending in "..".
std::optional<std::string> path_final_name(std::string_view path);
// A name less the text from its last "."; a name whose only "." leads stays whole.
std::string name_stem(std::string_view name);

// A-Z folded to a-z, nothing else.
std::string fold_ascii_lower(std::string_view text);

// By the extension folded to lower case (ASCII): svg, png, ico, jpg, gif, jpeg, webp.
std::optional<std::string_view> icon_mime_type(std::string_view extension);

// The text after the final name's last "." when that "." is not the name's first character;
// none for a path that does not end in a name.
std::optional<std::string> icon_file_extension(const std::filesystem::path& path);

// "data:<type>;base64,<bytes>" of a file of at most 524,288 bytes whose extension has a media
// type; nothing (and a debug line) otherwise. The content is not examined.
std::optional<std::string> read_icon_file_inline(const std::filesystem::path& path);

// The text after the first "://" up to the next "/", "?" or "#", less everything up to its last
// "@"; case and port kept.
std::string_view url_host(std::string_view address);
// The apple-touch-icon and the favicon address on the lower-cased host, always https.
std::array<std::string, 2> website_icon_urls(std::string_view address);
// The lower-cased host with every character outside a-z 0-9 "-" "." written as one "_".
std::string website_icon_key(std::string_view address);
// The first file of the folder whose stem is the key and whose extension has a media type.
std::optional<std::filesystem::path> find_cached_website_icon(const std::filesystem::path& folder,
                                                              std::string_view address);

}  // namespace plivor::shortcuts
