#pragma once
// ui_kit: the built-in UI kit reference as an index, by section or class category, or by exact
// class names; every answer carries the design rules, the tile sizing and the compact hooks and
// cover recipes. Only the tokens section reads anything at the call (the active theme).
//
// Threads: any; the body completes without suspending.

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/mcp/catalogue/kit_types.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/mcp/ui_kit/kit_documents.hpp"

namespace plivor::mcp {

class McpServer;
class ToolBodies;

inline constexpr std::size_t kUiKitMaxSections = 4;
inline constexpr std::string_view kUiKitSections[] = {
    "all",          "bestPractices", "coverLayouts", "snippets", "behaviour", "conventions", "sanitizer", "media",
    "formContract", "branding",      "renderTargets", "tileChrome", "charts", "icons",       "tokens",    "classes"};
inline constexpr std::string_view kUiKitCategories[] = {"actions", "content", "data",   "disclosure",
                                                        "feedback", "forms",  "layout", "overlays"};

using ThemeTokens = std::function<std::map<std::string, std::string>()>;

// The answer for `params` over `kit`; `tokens` is asked only when the tokens section is.
std::expected<UiKitResult, RpcError> ui_kit_answer(const KitDocuments& kit, const UiKitParams& params,
                                                   const ThemeTokens& tokens);

std::expected<UiKitResult, RpcError> ui_kit(const McpServer& server, UiKitParams params);

void bind_ui_kit_tools(ToolBodies& bodies);

}  // namespace plivor::mcp
