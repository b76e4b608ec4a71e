#pragma once
// plugin_guide: the built-in guide by section, with three parts made at each call: the live
// runtime block of the capabilities, the manifest's JSON Schema and the template plugin.
//
// Threads: any; the body completes without suspending and works on copies of the document.

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/mcp/catalogue/guide_types.hpp"
#include "core/mcp/rpc_error.hpp"

namespace plivor::mcp {

class McpServer;
class ToolBodies;

// The ten section names, in the order the unknown-section message lists them.
inline constexpr std::string_view kGuideSections[] = {"start",     "capabilities", "manifest",   "sdk",      "storage",
                                                      "lifecycle", "debugging",    "publishing", "template", "all"};

// The template object: the note and the five files in write order.
nlohmann::json guide_template();

// The answer for `params` over `guide` (any value; members absent from it are left out), with
// the host services of a supervisor that has (or lacks) the desktop link.
std::expected<GuideResult, RpcError> plugin_guide_answer(const nlohmann::json& guide, const GuideParams& params,
                                                         bool desktop_services);

std::expected<GuideResult, RpcError> plugin_guide(const McpServer& server, GuideParams params);

void bind_guide_tools(ToolBodies& bodies);

}  // namespace plivor::mcp
