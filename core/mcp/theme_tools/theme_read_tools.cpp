// theme_get and theme_list: they only read the theme files, the configuration and the built-in
// documents.
#include <algorithm>
#include <string>
#include <vector>

#include "core/mcp/bar_tools/config_write.hpp"
#include "core/mcp/theme_tools/theme_tools.hpp"
#include "core/theme_store/theme_list.hpp"
#include "core/themes/dropin_themes.hpp"
#include "core/text/quote.hpp"

namespace plivor::mcp {

namespace {

RpcError invalid(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

// With the known names "default" and "paper", a request for "x" ends in "known themes: default,
// paper". Inside the function text is a local string, but text:: still finds the namespace,
// because a name before :: is never looked up as a variable.
std::string unknown_theme_text(const std::string& name, const std::vector<std::string>& known) {
  std::string text = "no theme " + text::quote_escaped(name) + "; known themes: ";
  for (std::size_t i = 0; i < known.size(); ++i) text += (i ? ", " : "") + known[i];
  return text;
}

}  // namespace

// A given name must pass the form check and then be among the known themes. Without one the
// configured theme is used, and only then is a configuration owner needed.
std::expected<ThemeGetResult, RpcError> theme_get(const McpServer& server, ThemeGetParams params) {
  ThemeGetResult result;
  if (params.name) {
    // Checked before the lookup, so a malformed name gets the message about its form and not the
    // list of known themes.
    if (auto named = check_theme_name(*params.name); !named) return std::unexpected(std::move(named.error()));
    const std::vector<std::string> known = themes::list_theme_names(server.data_dir());
    if (std::find(known.begin(), known.end(), *params.name) == known.end()) {
      return std::unexpected(invalid(unknown_theme_text(*params.name, known)));
    }
    result.name = std::move(*params.name);
  } else {
    // The configured theme as it stands, whether or not it still exists.
    auto owner = config_owner(server);
    if (!owner) return std::unexpected(std::move(owner.error()));
    result.name = (*owner)->current_config().theme;
  }

  result.tokens = themes::resolve_theme_tokens(server.data_dir(), result.name);
  nlohmann::json settings = themes::resolve_theme_settings(server.data_dir(), result.name);
  for (auto& [path, value] : settings.items()) result.settings.emplace(path, std::move(value));
  // A drop-in under a new name has "default" as its base, while a compiled-in name is its own base
  // even when a file patches it.
  result.base_theme = themes::is_bundled_theme_name(result.name) ? result.name : std::string("default");
  result.meta = themes::load_dropin_theme_meta(server.data_dir(), result.name);

  const nlohmann::json full = build_full_contract();
  // A missing offset and an explicit 0 are the same from here on, so offset 0 without a
  // contractPath is accepted and gets the overview.
  const std::size_t offset = params.offset.value_or(0);
  if (!params.contract_path) {
    if (offset != 0) return std::unexpected(invalid("offset needs contractPath"));
    result.contract = compact_contract_overview(full);
    return result;
  }
  auto fragment = resolve_contract_fragment(full, *params.contract_path, offset);
  if (!fragment) return std::unexpected(std::move(fragment.error()));
  result.contract = std::move(*fragment);
  return result;
}

// Needs the configuration owner even though it only reads, because the list marks the active
// theme.
std::expected<ThemeListResult, RpcError> theme_list(const McpServer& server) {
  auto owner = config_owner(server);
  if (!owner) return std::unexpected(std::move(owner.error()));
  return ThemeListResult{themes::list_theme_infos(server.data_dir(), (*owner)->current_config())};
}

}  // namespace plivor::mcp
