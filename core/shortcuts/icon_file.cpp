/*
 * Finds and loads icons for shortcuts, from a file on disk or from a folder of saved website
 * icons. read_icon_file_inline judges a file by its extension and size before it reads it and
 * returns it as a data URL. For websites, url_host cuts the host out of an address;
 * website_icon_urls builds the download addresses from it and website_icon_key the file name stem
 * that find_cached_website_icon looks for. Icon reading logs its failures at debug level and
 * returns nothing, while the cache search returns nothing without a log line.
 */
#include "core/shortcuts/icon_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/files/read_file.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/manifest/icon.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace {

// A name whose only dot is its first character, such as ".png", has no extension. name_stem
// follows the same rule, so the two always divide a name at the same dot.
std::optional<std::string> name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

// For log lines only: the repaired text may differ from the real name, so files are opened through
// the path itself.
std::string display(const std::filesystem::path& path) { return text::repair_utf8(path.native()); }

}  // namespace

// Bytes outside A-Z stay as they are, so multi-byte characters are not damaged and the locale has
// no influence.
std::string fold_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Trailing slashes and "/." parts are dropped until neither is left: "/icons/app.png/./" gives
// "app.png". "/" and paths that end in ".." have no final name.
std::optional<std::string> path_final_name(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == ".." || name == ".") return std::nullopt;
  return std::string(name);
}

std::string name_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// Expects the extension without its dot. The returned views point at string literals, so they stay
// valid for the whole run.
std::optional<std::string_view> icon_mime_type(std::string_view extension) {
  const std::string folded = fold_ascii_lower(extension);
  if (folded == "svg") return "image/svg+xml";
  if (folded == "png") return "image/png";
  if (folded == "ico") return "image/x-icon";
  if (folded == "jpg" || folded == "jpeg") return "image/jpeg";
  if (folded == "gif") return "image/gif";
  if (folded == "webp") return "image/webp";
  return std::nullopt;
}

std::optional<std::string> icon_file_extension(const std::filesystem::path& path) {
  const auto name = path_final_name(path.native());
  if (!name) return std::nullopt;
  return name_extension(*name);
}

std::optional<std::string> read_icon_file_inline(const std::filesystem::path& path) {
  const std::string shown = display(path);
  const auto extension = icon_file_extension(path);
  const auto type = extension && text::is_valid_utf8(*extension) ? icon_mime_type(*extension) : std::nullopt;
  if (!type) {
    logging::debug(iconfile_log_target, "unsupported icon extension", {{"path", shown}});
    return std::nullopt;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // errno is read straight away, before another call can change it.
    const std::error_code error(errno, std::generic_category());
    logging::debug(iconfile_log_target, "cannot stat icon file", {{"path", shown}, {"error", error}});
    return std::nullopt;
  }
  // st_size is signed; a negative value would turn into a huge one here and be refused by the cap.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > icon_inline_cap) {
    logging::debug(iconfile_log_target, "icon exceeds inline cap", {{"path", shown}, {"size", size}});
    return std::nullopt;
  }
  // Bounded again at the read: the file may have grown since.
  auto bytes = files::read_file(path, icon_inline_cap);
  if (!bytes) {
    logging::debug(iconfile_log_target, "cannot read icon file",
                   {{"path", shown}, {"error", logging::TextForm{bytes.error().message()}}});
    return std::nullopt;
  }
  return "data:" + std::string(*type) + ";base64," + plugins::base64_encode(*bytes);
}

std::string_view url_host(std::string_view address) {
  const std::size_t scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = rest.rfind('@');
  return at == std::string_view::npos ? rest : rest.substr(at + 1);
}

// Both addresses use https, even when the given one starts with http.
std::array<std::string, 2> website_icon_urls(std::string_view address) {
  const std::string host = fold_ascii_lower(url_host(address));
  return {"https://" + host + "/apple-touch-icon.png", "https://" + host + "/favicon.ico"};
}

// Makes the host usable as a file name: "example.com:8080" becomes "example.com_8080", and "ü",
// two bytes long, becomes one "_". Saved icons are found by this text, so a change to the mapping
// leaves files stored under the old keys unfound.
std::string website_icon_key(std::string_view address) {
  const std::string host = fold_ascii_lower(url_host(address));
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size();) {
    // Where char is signed, bytes from 0x80 up would be negative and miss the length tests below.
    const auto c = static_cast<unsigned char>(host[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    // One "_" for each character: skip the continuation bytes of a multi-byte sequence.
    std::size_t length = 1;
    if (c >= 0xF0) length = 4;
    else if (c >= 0xE0) length = 3;
    else if (c >= 0xC0) length = 2;
    // Stops at the first byte that is no continuation byte, so a broken sequence does not swallow
    // the ordinary character after it.
    std::size_t next = i + 1;
    while (next < host.size() && next < i + length && (static_cast<unsigned char>(host[next]) & 0xC0) == 0x80) ++next;
    i = next;
  }
  return out;
}

// For the key "example.com" a file "example.com.png" matches. If several image types are stored
// for one host, the first in directory order wins, and that order is unspecified.
std::optional<std::filesystem::path> find_cached_website_icon(const std::filesystem::path& folder,
                                                              std::string_view address) {
  const std::string key = website_icon_key(address);
  std::error_code error;
  // With an error code the constructor does not throw, so a folder that does not exist yet simply
  // means no saved icon.
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    // Copied because filename() returns a temporary path, and a reference into it would dangle.
    const std::string name = it->path().filename().native();
    if (!text::is_valid_utf8(name) || name_stem(name) != key) continue;
    const auto extension = name_extension(name);
    // A file with the right stem but another type, such as "example.com.txt", is passed over and
    // the search goes on.
    if (extension && icon_mime_type(*extension)) return it->path();
  }
  return std::nullopt;
}

}  // namespace plivor::shortcuts
