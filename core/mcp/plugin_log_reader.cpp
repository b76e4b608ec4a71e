#include "core/mcp/plugin_log_reader.hpp"

#include <algorithm>

#include "core/files/backward_lines.hpp"
#include "core/json/node.hpp"
#include "core/json/reader.hpp"
#include "core/json/record.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::mcp {

namespace fs = std::filesystem;

std::optional<PluginLogEntry> parse_plugin_log_line(std::string_view line) {
  auto doc = json::parse_document(line);
  if (!doc) return std::nullopt;
  const json::Node root(*doc, 0);
  if (root.kind() != json::Node::Kind::object) return std::nullopt;
  // The record refuses a declared key twice; an ignored key twice is a bad line as well. A line
  // has few members, so comparing them in place beats building a set per line.
  const auto members = root.members();
  for (std::size_t i = 1; i < members.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (members[i].key == members[j].key) return std::nullopt;
    }
  }
  auto entry = json::read<PluginLogEntry>(root);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

std::expected<PluginLogRead, RpcError> read_plugin_log_entries(const fs::path& data_dir, std::string_view plugin_id,
                                                                std::optional<logging::LogLevel> min_level,
                                                                std::optional<std::string_view> contains,
                                                                std::size_t limit) {
  const fs::path path = data_dir / "logs" / ("plugin-" + std::string(plugin_id) + ".log");
  auto cannot_read = [&](const std::string& reason) {
    return std::unexpected(RpcError{kInternalError, "cannot read " + path_text(path) + ": " + reason, {}});
  };
  PluginLogRead out;
  auto reader = files::BackwardLineReader::open(path, kPluginLogLineCap, logging::kQueryReadBuffer);
  if (!reader) {
    if (reader.error().missing() || reader.error() == std::errc::not_a_directory) return out;
    return cannot_read(reader.error().message());
  }
  // Newest first, turned round at the end.
  while (out.entries.size() < limit) {
    auto next = reader->previous();
    if (!next) return cannot_read(next.error().message());
    if (!*next) break;
    if ((*next)->over_cap) {
      ++out.skipped;
      continue;
    }
    const std::string_view line = (*next)->text;
    if (!text::is_valid_utf8(line)) return cannot_read("stream did not contain valid UTF-8");
    if (text::trim_white_space(line).empty()) continue;
    auto entry = parse_plugin_log_line(line);
    if (!entry) {
      ++out.skipped;
      continue;
    }
    if (min_level) {
      const auto level = parse_log_level(entry->level);
      if (!level || *level < *min_level) continue;
    }
    if (contains && line.find(*contains) == std::string_view::npos) continue;
    out.entries.push_back(std::move(*entry));
  }
  std::reverse(out.entries.begin(), out.entries.end());
  return out;
}

}  // namespace plivor::mcp
