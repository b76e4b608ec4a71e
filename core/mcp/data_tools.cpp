/*
 * Lists a plugin's data folder or reads one file of it, for a path that the caller supplies. The
 * text check on that path knows nothing of links, so these are handled on disk: a data folder that
 * is itself a link is refused, and the beneath calls report a path that escapes through one.
 * plugin_data validates the id first, because the id becomes part of the folder path, then checks
 * the folder, the text of the path and finally the file itself.
 */
#include "core/mcp/data_tools.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/mcp/beneath.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/plugins/supervisor/remove.hpp"
#include "core/text/quote.hpp"
#include "core/text/unicode.hpp"

namespace plivor::mcp {

namespace fs = std::filesystem;

// Splits the text at either slash and rebuilds the path from the components it keeps: "a//./b"
// gives "a", "", "." and "b", and comes out as a/b. A ".." is refused wherever it stands, even in
// "a/../b", which would end up inside the folder.
std::expected<fs::path, RpcError> resolve_data_path(std::string_view path) {
  auto outside = [&] {
    return std::unexpected(RpcError{kInvalidParams,
                                    "path " + text::quote_escaped(path) +
                                        " must stay inside the plugin folder: no \"..\", absolute paths, or drive "
                                        "prefixes",
                                    {}});
  };
  if (path.find('\0') != std::string_view::npos) {
    // The system reads a path up to its first NUL: the rest would name another file than the
    // one checked here.
    return std::unexpected(
        RpcError{kInvalidParams, "path " + text::quote_escaped(path) + " must not contain a NUL character", {}});
  }
  // A backslash counts as a root here and as a separator below, so "..\x" is split and refused
  // even on a system where a backslash is an ordinary character in a name.
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return outside();
  const auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Neither "C:\x" nor "C:x" starts with a slash, so the check above lets both through to this
  // one.
  if (path.size() >= 2 && ascii_letter(path[0]) && path[1] == ':') return outside();
  fs::path out;
  std::size_t start = 0;
  // The bound is inclusive because start equals the size after a trailing slash, where substr
  // yields an empty component. For "a/" start takes the values 0, 2 and 3, and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return outside();
    if (!component.empty() && component != ".") out /= std::string(component);
    start = end + 1;
  }
  // Input such as "" or "./" keeps no component, and joined to the folder it would name the folder
  // itself.
  if (out.empty()) return std::unexpected(RpcError{kInvalidParams, "path must name a file inside the plugin folder", {}});
  return out;
}

namespace {

// Links are never followed: a link is one entry, with its own size and time.
std::error_code collect_data_files(const fs::path& base, const fs::path& relative, std::vector<DataFileOut>& out) {
  std::error_code ec;
  fs::directory_iterator it(relative.empty() ? base : base / relative, ec);
  if (ec) return ec;
  // An iterator that fails to advance becomes the end iterator, so the loop stops and the last
  // return hands the error to the caller.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return ec;
    const fs::path child = relative / it->path().filename();
    struct stat st{};
    // Under lstat a link to a parent folder is not a directory, so it cannot send the recursion
    // round in circles.
    if (::lstat(it->path().c_str(), &st) != 0) return {errno, std::generic_category()};
    if (S_ISDIR(st.st_mode)) {
      if (auto failed = collect_data_files(base, child, out)) return failed;
      continue;
    }
    DataFileOut file;
    file.path = path_text(child);
    file.size = static_cast<std::uint64_t>(st.st_size);
    // A time before 1970 is negative and would wrap to a huge unsigned number, so modified is left
    // unset.
    if (st.st_mtim.tv_sec >= 0) file.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    out.push_back(std::move(file));
  }
  return ec;
}

}  // namespace

RpcError folder_is_link(const fs::path& folder) {
  return {kInvalidParams,
          "folder " + path_text(folder) + " is a symbolic link; the plugin tools never follow a link out of " +
              "a plugin's folders, nothing was read or written",
          {}};
}

// A path that lstat cannot examine, such as a missing one, counts as no link.
bool is_link(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

RpcError link_leads_out(std::string_view path) {
  return {kInvalidParams,
          "path " + text::quote_escaped(path) + " must stay inside the plugin folder: a link on the way leads out of it",
          {}};
}

std::expected<PluginDataResult, RpcError> plugin_data(const McpServer& server, const PluginDataParams& params) {
  if (auto valid = validate_plugin_id(params.id); !valid) return std::unexpected(valid.error());
  // An id that names no plugin would read as a plugin without data.
  if (auto installed = installed_plugin_folder(server, params.id); !installed) {
    return std::unexpected(std::move(installed.error()));
  }
  const fs::path dir = server.data_dir() / "data" / params.id;
  PluginDataResult result;
  result.plugin_id = params.id;
  result.dir = path_text(dir);
  // Has to come before is_directory, which follows links and would accept one that points to a
  // folder elsewhere.
  if (is_link(dir)) return std::unexpected(folder_is_link(dir));
  std::error_code ec;
  // A plugin without a data folder gets a normal answer, not an error.
  if (!fs::is_directory(dir, ec)) return result;
  result.exists = true;
  // A blank path asks for the listing. The trimmed text serves this test only; the argument is
  // resolved as given.
  if (params.path && !text::trim_white_space(*params.path).empty()) {
    const std::string& argument = *params.path;
    auto relative = resolve_data_path(argument);
    if (!relative) return std::unexpected(relative.error());
    const std::string full = path_text(dir / *relative);
    auto st = stat_beneath(dir, *relative);
    if (!st) {
      if (st.error().kind == BeneathError::Kind::escapes) return std::unexpected(link_leads_out(argument));
      return std::unexpected(
          RpcError{kInvalidParams, "cannot read " + full + ": " + plugins::os_error_text(st.error().error), {}});
    }
    if (S_ISDIR(st->st_mode)) {
      return std::unexpected(
          RpcError{kInvalidParams, text::quote_escaped(argument) + " is a directory; call without `path` to list it", {}});
    }
    PluginFileOut file;
    file.path = argument;
    file.size = static_cast<std::uint64_t>(st->st_size);
    // The size is judged before any read, so a file over the limit is answered with its size and
    // the truncated mark, without content.
    if (file.size > kPluginFileReadLimit) {
      file.truncated = true;
    } else {
      auto bytes = read_beneath(dir, *relative, kPluginFileReadLimit);
      if (!bytes) {
        if (bytes.error().kind == BeneathError::Kind::escapes) return std::unexpected(link_leads_out(argument));
        return std::unexpected(
            RpcError{kInternalError, "cannot read " + full + ": " + plugins::os_error_text(bytes.error().error), {}});
      }
      fill_file_content(file, std::move(*bytes));
    }
    result.total_bytes = file.size;
    result.file = std::move(file);
    return result;
  }
  std::vector<DataFileOut> files;
  if (auto failed = collect_data_files(dir, {}, files)) {
    return std::unexpected(
        RpcError{kInternalError, "cannot list " + result.dir + ": " + plugins::os_error_text(failed), {}});
  }
  // Sorting before the cut keeps the first entries by path, whatever order the directory gave.
  // With 501 files, 500 are listed, while total_bytes, summed before the cut, counts all 501.
  std::sort(files.begin(), files.end(), [](const DataFileOut& a, const DataFileOut& b) { return a.path < b.path; });
  for (const auto& file : files) result.total_bytes += file.size;
  if (files.size() > kDataListingCap) {
    result.truncated_listing = true;
    files.resize(kDataListingCap);
  }
  result.files = std::move(files);
  return result;
}

}  // namespace plivor::mcp
