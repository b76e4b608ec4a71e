#pragma once
// The prompts the server offers: design_plugin alone, whose text is built on every request from
// the plugin guide's goldenPath.
//
// Threads: any thread; nothing is kept between requests.

#include <string>

#include <nlohmann/json.hpp>

#include "core/mcp/tool_router.hpp"

namespace plivor::mcp {

// The fixed first line, then one line per goldenPath element: `step` as compact JSON, ". ",
// `do`, " Done when: ", `done`. A guide without a goldenPath array gives the first line alone.
std::string design_plugin_text(const nlohmann::json& guide);

// The prompts/get answer for a prompt text: one user message holding one text block.
nlohmann::json prompt_answer(std::string text);

PromptRouter build_prompt_router();

}  // namespace plivor::mcp
