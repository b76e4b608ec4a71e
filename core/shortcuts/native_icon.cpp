/*
 * Turns an icon source into a PNG in the cache folder and answers that file inlined. The source is
 * first reduced to a key whose hash names the cache file; for theme and path icons the key holds
 * the size and time of a file, so a changed file gets a new name and the old picture is not
 * reused. A theme icon is looked up while its key is made, the other kinds after the cache has
 * missed. Rendering, encoding and writing happen on a miss alone.
 */
#include "core/shortcuts/native_icon.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/files/atomic_write.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/manifest/icon.hpp"
#include "core/shortcuts/icon_file.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace {

std::string_view special_names(config::SpecialShortcut kind) {
  return kind == config::SpecialShortcut::computer ? "user-home" : "user-trash";
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ":" : "") + names[i];
  return out;
}

// stat follows links, and a folder that happens to have the name does not count as a cached icon.
bool is_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What to render for a source, and the key it is cached under.
struct Plan {
  // Empty when the theme has none of the names, which extract_native_icon answers as no icon.
  std::string key;
  std::optional<std::string> file;  // none: nothing to render
};

Plan plan(const IconSource& source, IconRenderer& renderer) {
  if (const auto* theme = std::get_if<ThemeIcon>(&source)) {
    // The key needs the stamp of the file found, so the lookup cannot wait for a cache miss; the
    // plan keeps the file so that it is not looked up twice.
    auto file = renderer.find_theme_icon(theme->names);
    if (!file) return {};
    // Braced initializers are evaluated left to right, so the stamp is read before `file` is moved
    // from.
    return {"theme:" + joined(theme->names) + ":" + file_stamp(*file), std::move(file)};
  }
  if (const auto* special = std::get_if<SpecialIcon>(&source)) {
    // This key has no stamp: once cached, the picture is used until its file is removed, even
    // after a change of icon theme.
    const bool computer = special->kind == config::SpecialShortcut::computer;
    return {std::string("special:") + (computer ? "Computer" : "Trash"), std::nullopt};
  }
  const auto& path = std::get<PathIcon>(source);
  // The repaired text goes into the key only; the stamp uses the path's own bytes, since stat
  // would not find a repaired name.
  const std::string shown = text::repair_utf8(path.path);
  // The prefix keeps a file's own picture apart from the icon of its type, which are different
  // images for one path.
  return {std::string(path.image ? "image:" : "path:") + shown + ":" + file_stamp(path.path), std::nullopt};
}

// The file to render once the key is known to have no cached icon.
std::optional<std::string> resolve_file(const IconSource& source, IconRenderer& renderer) {
  // A ThemeIcon does not get here, because its plan either holds the file or has an empty key;
  // std::get below would throw for one.
  if (const auto* special = std::get_if<SpecialIcon>(&source))
    return renderer.find_theme_icon({std::string(special_names(special->kind))});
  const auto& path = std::get<PathIcon>(source);
  if (path.image) return path.path;
  return renderer.find_theme_icon(renderer.content_type_icon_names(path.path));
}

ShortcutError io(std::string_view action, std::string cause) { return ShortcutError::io(std::string(action), std::move(cause)); }

}  // namespace

std::string file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  // Widened to 64 bits before the multiplication. A file of 1200 bytes written 5 s and 7 ns after
  // the epoch gives "1200:5000000007".
  const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return fmt::format("{}:{}", static_cast<std::uint64_t>(st.st_size), ns > 0 ? ns : 0);
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // Without the cast a byte such as 0xE9 would be sign-extended where char is signed and change
    // the upper bits too. The result names files on disk, so another hash would leave the existing
    // cache files unused.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string native_icon_file_name(std::string_view key) { return fmt::format("native-{:016x}.png", fnv1a64(key)); }

std::expected<std::optional<std::string>, ShortcutError> extract_native_icon(const IconSource& source,
                                                                             const std::filesystem::path& cache_dir,
                                                                             IconRenderer& renderer) {
  Plan planned = plan(source, renderer);
  if (planned.key.empty()) return std::optional<std::string>();
  const std::filesystem::path target = cache_dir / native_icon_file_name(planned.key);
  // Checked before the folder is created, so a hit writes nothing.
  if (is_file(target)) return read_icon_file_inline(target);
  std::error_code error;
  std::filesystem::create_directories(cache_dir, error);
  if (error) return std::unexpected(io("create the native shortcut icon cache", error.message()));
  const auto file = planned.file ? planned.file : resolve_file(source, renderer);
  if (!file) return std::optional<std::string>();
  auto image = renderer.render(*file);
  if (!image) return std::unexpected(io("extract an item icon", std::move(image.error())));
  const plugins::PngPixels pixels{image->width, image->height, plugins::PngColor::rgba, image->pixels};
  auto png = plugins::encode_png(pixels);
  if (!png) {
    // The encoder tells which stage failed, and that picks the action named in the error.
    const bool header = png.error().stage == plugins::PngEncodeError::Stage::header;
    return std::unexpected(
        io(header ? "encode a native shortcut icon as PNG" : "write native shortcut icon PNG pixels", png.error().text));
  }
  // A unique temporary file per write: two writers of one icon never share one.
  if (auto written = files::write_atomic(target, *png); !written)
    return std::unexpected(io("cache a native shortcut icon", written.error().message()));
  logging::debug(icons_log_target, "cached native shortcut icon",
                 {{"path", target}, {"width", image->width}, {"height", image->height}});
  // Read back from the file, so a first extraction and a later hit answer through the same path.
  return read_icon_file_inline(target);
}

}  // namespace plivor::shortcuts
