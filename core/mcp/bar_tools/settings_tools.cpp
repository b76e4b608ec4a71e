/*
 * Reads and changes configuration values by dotted path. Reading serializes the current
 * configuration to JSON and walks that document; writing runs set_config_value inside
 * write_config, so the change starts from the configuration the callback is given. Theme settings
 * that were skipped travel back as the write's outcome and end up in the acknowledgement.
 */
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "core/config/config_json.hpp"
#include "core/config/config_paths.hpp"
#include "core/mcp/bar_tools/bar_tools.hpp"
#include "core/mcp/bar_tools/config_write.hpp"
#include "core/text/quote.hpp"

namespace plivor::mcp {

namespace {

std::string in_quotes(std::string_view text) { return text::quote_escaped(text); }

// The member the dotted path names, walking objects only; an empty segment names nothing.
const nlohmann::json* value_at(const nlohmann::json& document, std::string_view path) {
  const nlohmann::json* at = &document;
  for (std::size_t start = 0;;) {
    const std::size_t dot = path.find('.', start);
    const std::string_view segment = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // "layout.position" is walked as "layout", then "position". A trailing dot, as in "layout.",
    // leaves an empty last segment and finds nothing, and arrays cannot be entered by index.
    if (segment.empty() || !at->is_object()) return nullptr;
    auto it = at->find(segment);
    if (it == at->end()) return nullptr;
    at = &*it;
    if (dot == std::string_view::npos) return at;
    start = dot + 1;
  }
}

bool takes_effect_at_restart(std::string_view path) {
  // Without a dot the whole path is the root, so "mcp" and "mcp.x" are treated alike, but "mcpx"
  // is not.
  const std::string_view root = path.substr(0, path.find('.'));
  return root == "mcp" || root == "rendering";
}

}  // namespace

std::expected<SettingsGetResult, RpcError> settings_get(const McpServer& server, SettingsGetParams params) {
  auto owner = config_owner(server);
  if (!owner) return std::unexpected(std::move(owner.error()));
  nlohmann::json document;
  try {
    document = config::config_to_value((*owner)->current_config());
  } catch (const std::exception& e) {
    return std::unexpected(RpcError{kInternalError, std::string("cannot serialize config: ") + e.what(), {}});
  }
  // No path means the whole document, returned with an empty path.
  if (!params.path) return SettingsGetResult{std::nullopt, std::move(document)};
  const nlohmann::json* found = value_at(document, *params.path);
  if (!found) return std::unexpected(RpcError{kInvalidParams, "no value at config path " + in_quotes(*params.path), {}});
  // `found` points into the local document, so the value is copied out before that document is
  // destroyed.
  return SettingsGetResult{std::move(params.path), *found};
}

std::expected<AckResult, RpcError> settings_set(const McpServer& server, SettingsSetParams params) {
  auto set = write_config(server, [&](const config::PlivorConfig& current)
                                      -> std::expected<std::pair<config::PlivorConfig, std::vector<std::string>>, RpcError> {
    // Only the value is moved; the path is read again for the message after the write.
    auto next = config::set_config_value(server.data_dir(), current, params.path, std::move(params.value));
    if (!next) {
      // A serialization failure is reported as internal, and the other kinds as invalid parameters
      // of the call.
      const bool internal = next.error().kind == config::ConfigPathError::Kind::Serialize;
      return std::unexpected(RpcError{internal ? kInternalError : kInvalidParams, next.error().message(), {}});
    }
    return std::pair{std::move(next->config), std::move(next->skipped)};
  });
  if (!set) return std::unexpected(std::move(set.error()));
  std::string message = in_quotes(params.path) + " updated";
  if (takes_effect_at_restart(params.path)) message += " (takes effect after an app restart)";
  // The write has succeeded even when settings were skipped, so they are listed in the
  // acknowledgement and not returned as an error.
  if (!set->empty()) {
    message += "; skipped theme setting(s): ";
    for (std::size_t i = 0; i < set->size(); ++i) message += (i ? "; " : "") + (*set)[i];
  }
  return AckResult{std::move(message)};
}

}  // namespace plivor::mcp
