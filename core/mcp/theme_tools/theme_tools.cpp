/*
 * Joins each theme tool's name to the function that answers it, and holds the name check those
 * functions share.
 */
#include "core/mcp/theme_tools/theme_tools.hpp"

#include "core/mcp/registrations.hpp"
#include "core/theme_store/theme_io_error.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::mcp {

// Takes its wording from ThemeIoError, so a bad name reads the same here as in the theme store's
// own error.
std::expected<void, RpcError> check_theme_name(std::string_view name) {
  if (themes::is_loadable_theme_name(name)) return {};
  return std::unexpected(RpcError{kInvalidParams, themes::ThemeIoError::invalid_name(std::string(name)).text(), {}});
}

void bind_theme_tools(ToolBodies& bodies) {
  bodies.bind<"theme_get">(theme_get);
  bodies.bind<"theme_write">(theme_write);
  bodies.bind<"theme_list">(theme_list);
  bodies.bind<"theme_remove">(theme_remove);
  bodies.bind<"font_list">(font_list);
}

}  // namespace plivor::mcp
