/*
 * Turns the plugin guide's step list into one user message. The route passes the bundled guide to
 * design_plugin_text, which joins the fixed line and one step_line per element, and prompt_answer
 * wraps that string in the reply frame. Guide data of another shape shortens or blanks the text
 * instead of failing the request.
 */
#include "core/mcp/prompts.hpp"

#include "core/json/writer.hpp"
#include "core/mcp/guide_tools.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/catalogue/resource_texts.hpp"

namespace plivor::mcp {

namespace {

constexpr std::string_view kFirstLine =
    "Design or revise the current plivor plugin. Follow the golden path completely \u2014 it is plugin_guide's "
    "goldenPath, so the two cannot drift:\n";

std::string text_member(const nlohmann::json& step, const char* key) {
  auto it = step.find(key);
  return it != step.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string step_line(const nlohmann::json& element) {
  // A numeric 3 gives "3. ", a string "3" keeps its JSON quotes, and a missing step stays "null".
  // An element that is no object still yields a line, with both texts empty.
  std::string number = "null", work, done;
  if (element.is_object()) {
    if (auto it = element.find("step"); it != element.end()) number = json::to_compact(*it);
    work = text_member(element, "do");
    done = text_member(element, "done");
  }
  return number + ". " + work + " Done when: " + done;
}

}  // namespace

std::string design_plugin_text(const nlohmann::json& guide) {
  std::string text(kFirstLine);
  if (!guide.is_object()) return text;
  auto steps = guide.find("goldenPath");
  if (steps == guide.end() || !steps->is_array()) return text;
  bool first = true;
  for (const auto& element : *steps) {
    // The separator goes before every line but the first, because kFirstLine already ends in a
    // newline.
    if (!first) text += '\n';
    first = false;
    text += step_line(element);
  }
  return text;
}

nlohmann::json prompt_answer(std::string text) {
  nlohmann::json message = {{"role", "user"}, {"content", {{"type", "text"}, {"text", std::move(text)}}}};
  return {{"messages", nlohmann::json::array({std::move(message)})}, {"resultType", "complete"}};
}

PromptRouter build_prompt_router() {
  PromptRouter router;
  router.add({{"name", "design_plugin"}, {"description", std::string(resource_text("design_plugin.description"))}},
             [](PromptContext) -> boost::asio::awaitable<std::expected<nlohmann::json, RpcError>> {
               co_return prompt_answer(design_plugin_text(bundled_guide()));
             });
  return router;
}

}  // namespace plivor::mcp
