/*
 * Answers plugin_guide by copying the members that a section asks for out of the guide document
 * and adding the parts that are computed in code. plugin_guide finds out whether desktop services
 * exist and passes the shared document to plugin_guide_answer, which does the selection and needs
 * no server. A name outside kGuideSections is refused before anything is copied. The computed
 * parts do not depend on the document, so they are there even when it failed to parse.
 */
#include "core/mcp/guide/plugin_guide.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/mcp/guide_tools.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/registrations.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/rpc/host_methods.hpp"
#include "core/plugins/supervisor/desktop_link.hpp"
#include "core/text/quote.hpp"

namespace plivor::mcp {

namespace detail {
// `extern` matters: a const at namespace scope is otherwise local to its file, and each of these
// would be an empty view here.
extern const std::string_view guide_template_note;
extern const std::string_view guide_template_views;
extern const std::string_view guide_template_locale_en;
extern const std::string_view guide_template_locale_de;
extern const std::string_view guide_template_plugin;
extern const std::string_view guide_template_manifest;
}  // namespace detail

namespace {

// The name is quoted and escaped so that an empty one or a leading space stays visible: ` start`
// is reported as `" start"`.
std::string unknown_section_text(std::string_view name) {
  std::string out = "unknown section " + text::quote_escaped(name) + "; expected one of ";
  bool first = true;
  for (std::string_view section : kGuideSections) {
    if (!first) out += ", ";
    out += section;
    first = false;
  }
  return out;
}

// A copy of the document's member, or none when the document is no object or lacks it.
std::optional<nlohmann::json> member(const nlohmann::json& guide, const char* name) {
  if (!guide.is_object()) return std::nullopt;
  auto it = guide.find(name);
  if (it == guide.end()) return std::nullopt;
  return *it;
}

nlohmann::json runtime_block(bool desktop_services) {
  nlohmann::json providers = nlohmann::json::array();
  // The kinds come from the plugin code's own list, so the guide follows it without an edit here.
  for (std::string_view kind : plugins::provider_kind_texts) providers.push_back(std::string(kind));
  return {{"services", desktop_services ? nlohmann::json::array({"commands", "popups", "audio"})
                                        : nlohmann::json::array({"commands"})},
          {"availableProviders", std::move(providers)}};
}

nlohmann::json capabilities(const nlohmann::json& guide, bool desktop_services) {
  nlohmann::json out = member(guide, "capabilities").value_or(nullptr);
  // A missing member arrives as null and a malformed one may be a string or an array. Both become
  // an empty object, since setting a key on a string or an array would throw.
  if (!out.is_object()) out = nlohmann::json::object();
  out["runtime"] = runtime_block(desktop_services);
  return out;
}

}  // namespace

nlohmann::json guide_template() {
  // The order is part of the answer: clients write the files from the top, with the manifest last.
  const std::array<std::pair<const char*, std::string_view>, 5> files = {{
      {"views.py", detail::guide_template_views},
      {"locales/en.json", detail::guide_template_locale_en},
      {"locales/de.json", detail::guide_template_locale_de},
      {"plugin.py", detail::guide_template_plugin},
      {"plivor.json", detail::guide_template_manifest},
  }};
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [path, content] : files) list.push_back({{"path", path}, {"content", std::string(content)}});
  return {{"note", std::string(detail::guide_template_note)}, {"files", std::move(list)}};
}

std::expected<GuideResult, RpcError> plugin_guide_answer(const nlohmann::json& guide, const GuideParams& params,
                                                         bool desktop_services) {
  // Only an absent section means `start`; an empty string is a name like any other and is refused
  // below.
  const std::string section = params.section.value_or("start");
  if (std::ranges::find(kGuideSections, section) == std::end(kGuideSections))
    return std::unexpected(RpcError{kInvalidParams, unknown_section_text(section), {}});

  GuideResult out;
  out.version = builtin_document_version(guide);
  out.golden_path = member(guide, "goldenPath");

  const bool start = section == "start";
  const bool all = section == "all";
  if (start || all || section == "capabilities") out.capabilities = capabilities(guide, desktop_services);
  if (start || all) {
    out.terms = member(guide, "terms");
    out.style = member(guide, "style");
  }
  // `all` does not include this member, the one document member that `start` has and `all` lacks.
  if (start) out.sections = member(guide, "sections");
  if (all || section == "manifest") {
    out.manifest = member(guide, "manifest");
    out.manifest_schema = plugins::plugin_manifest_schema();
  }
  // Sections that are plain copies: the name serves as both section and document member, and the
  // member pointer says which result field takes the copy. For `sdk` only the first row applies,
  // for `all` every row. A new row also needs its name in kGuideSections, or the check above
  // refuses it.
  const std::pair<const char*, std::optional<nlohmann::json> GuideResult::*> plain[] = {
      {"sdk", &GuideResult::sdk},
      {"storage", &GuideResult::storage},
      {"lifecycle", &GuideResult::lifecycle},
      {"debugging", &GuideResult::debugging},
      {"publishing", &GuideResult::publishing},
  };
  for (const auto& [name, field] : plain)
    if (all || section == name) out.*field = member(guide, name);
  if (all || section == "template") out.template_ = guide_template();
  return out;
}

std::expected<GuideResult, RpcError> plugin_guide(const McpServer& server, GuideParams params) {
  // A server may have no supervisor, so the pointer is tested before it is dereferenced; without
  // one, only `commands` is listed.
  const bool desktop = server.supervisor() && plugins::has_desktop_services(*server.supervisor());
  return plugin_guide_answer(bundled_guide(), params, desktop);
}

void bind_guide_tools(ToolBodies& bodies) { bodies.bind<"plugin_guide">(plugin_guide); }

}  // namespace plivor::mcp
