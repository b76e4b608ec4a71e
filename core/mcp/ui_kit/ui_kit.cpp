/*
 * Answers lookups in the UI kit reference: a request is checked, resolved against the parsed
 * documents and returned as one result in which only the parts that apply are set. ui_kit_answer
 * does this over whatever documents and token source it is given; ui_kit hands it the bundled
 * documents and a callback that resolves the configured theme. Behaviour and cover layouts are
 * first set in a compact form, which the full text replaces when their section is named. A part
 * the contract lacks stays unset and is no error.
 */
#include "core/mcp/ui_kit/ui_kit.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/config/config_store.hpp"
#include "core/mcp/guide_tools.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/registrations.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::mcp {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kDash = " \u2014 ";

RpcError invalid(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

std::string joined(const auto& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

bool valid_name(const std::string& name) {
  return std::ranges::find(kUiKitSections, name) != std::end(kUiKitSections) ||
         std::ranges::find(kUiKitCategories, name) != std::end(kUiKitCategories);
}

// Gives the refusal, or nothing when the list is acceptable. The first broken rule decides: the
// count, then `all` in company, then unknown names. So `Icons` with `all` is refused for the
// combination.
std::optional<RpcError> check_sections(const std::vector<std::string>& sections) {
  if (sections.empty() || sections.size() > kUiKitMaxSections)
    return invalid("sections must contain between 1 and " + std::to_string(kUiKitMaxSections) + " entries");
  // Once this has passed, `all` can only stand alone, and the answer code need not weigh it
  // against other sections.
  if (sections.size() > 1 && std::ranges::find(sections, "all") != sections.end())
    return invalid("sections cannot combine all with another section; all alone is the complete contract");
  // Collects every unknown name before refusing, in request order and with repeats, so the caller
  // can correct them in one go.
  std::vector<std::string> unknown;
  for (const auto& name : sections)
    if (!valid_name(name)) unknown.push_back(name);
  if (!unknown.empty())
    return invalid("unknown section(s) " + joined(unknown) + "; expected one of " + joined(kUiKitSections) +
                   ", or a class category: " + joined(kUiKitCategories));
  return std::nullopt;
}

// Takes the first exact match and returns a pointer into `classes`, so the list must outlive its
// use. Entries without a string name are passed over.
const Json* find_class(const Json& classes, const std::string& name) {
  for (const auto& entry : classes) {
    if (!entry.is_object()) continue;
    auto it = entry.find("name");
    if (it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == name) return &entry;
  }
  return nullptr;
}

// Copies the member. A member that is present but null gives a set optional holding null, which
// differs from an absent one.
std::optional<Json> contract_member(const Json& contract, const char* key) {
  if (!contract.is_object()) return std::nullopt;
  auto it = contract.find(key);
  if (it == contract.end()) return std::nullopt;
  return *it;
}

// Keeps the key in a compact form visible as null where the source has no such member.
Json copy_or_null(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// The first sentence of a hook's description: up to its first full stop followed by a space.
std::string first_sentence(const std::string& what) {
  // Needs the space after the full stop, so "1.5" is not split. "Opens it. Closes it." becomes
  // "Opens it", without its full stop.
  const auto stop = what.find(". ");
  return stop == std::string::npos ? what : what.substr(0, stop);
}

// The object under `key` when it holds an array under `list`, with that array.
std::optional<std::pair<const Json*, const Json*>> object_with_list(const Json& contract, const char* key, const char* list) {
  // Both pointers lead into `contract`, so a caller must not pass a temporary.
  if (!contract.is_object()) return std::nullopt;
  auto object = contract.find(key);
  if (object == contract.end() || !object->is_object()) return std::nullopt;
  auto items = object->find(list);
  if (items == object->end() || !items->is_array()) return std::nullopt;
  return std::pair{&*object, &*items};
}

// One line per entry with string members `head` and `tail`: head, the dash, then the tail as
// `cut` leaves it; other entries are skipped.
Json one_line_index(const Json& entries, const char* head, const char* tail, std::string (*cut)(const std::string&)) {
  // Starts as an array, so a list without usable entries gives [] and not null.
  Json lines = Json::array();
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto first = entry.find(head);
    auto second = entry.find(tail);
    if (first == entry.end() || second == entry.end() || !first->is_string() || !second->is_string()) continue;
    lines.push_back(first->get<std::string>() + std::string(kDash) + cut(second->get<std::string>()));
  }
  return lines;
}

// The cut that changes nothing, for lists whose second text is shown in full.
std::string whole(const std::string& text) { return text; }

std::optional<Json> compact_behaviour(const Json& contract) {
  auto found = object_with_list(contract, "behaviour", "hooks");
  if (!found) return std::nullopt;
  const auto& [behaviour, hooks] = *found;
  // Reached only when `hooks` is an array; otherwise the whole part stays unset, even if the other
  // members exist.
  return Json{{"what", copy_or_null(*behaviour, "what")},
              {"stateNote", copy_or_null(*behaviour, "stateNote")},
              {"hooks", one_line_index(*hooks, "hook", "what", first_sentence)},
              {"fullExamples", "ui_kit(sections=[\"behaviour\"]) for the markup of each hook"}};
}

std::optional<Json> compact_covers(const Json& contract) {
  auto found = object_with_list(contract, "coverLayouts", "layouts");
  if (!found) return std::nullopt;
  const auto& [covers, layouts] = *found;
  return Json{{"what", copy_or_null(*covers, "what")},
              {"layouts", one_line_index(*layouts, "id", "purpose", whole)},
              {"full", "ui_kit(sections=[\"coverLayouts\"]) for markup, animation and sizing notes"}};
}

Json index_object(const Json& contract) {
  Json snippets = Json::array();
  // `named` holds the copy for the whole statement; calling items() on a temporary would leave the
  // loop with a dangling reference.
  if (auto named = contract_member(contract, "snippets"); named && named->is_object())
    for (const auto& [key, value] : named->items()) snippets.push_back(key);  // nlohmann keeps keys sorted
  return {{"how", "Pass sections (1-4 names below, or a class category) for the full text of those parts, or classes "
                  "for exact class names. A build starts with "
                  "ui_kit(sections=[\"coverLayouts\",\"bestPractices\",\"<category>\",\"snippets\"])."},
          {"sections", contract_member(contract, "sections").value_or(nullptr)},
          {"snippets", std::move(snippets)}};
}

}  // namespace

std::expected<UiKitResult, RpcError> ui_kit_answer(const KitDocuments& kit, const UiKitParams& params,
                                                   const ThemeTokens& tokens) {
  // Presence alone counts, so two empty lists are refused here and not for being empty.
  if (params.sections && params.classes)
    return std::unexpected(invalid("sections and classes are alternative ui_kit lookups; pass only one"));
  if (params.sections)
    if (auto refused = check_sections(*params.sections)) return std::unexpected(std::move(*refused));
  // Matches are gathered before the rest of the answer is built, because one unknown name refuses
  // the whole lookup.
  Json found = Json::array();
  if (params.classes) {
    if (params.classes->empty()) return std::unexpected(invalid("classes must contain at least one exact class name"));
    std::vector<std::string> unknown;
    for (const auto& name : *params.classes) {
      // Appending per requested name keeps the caller's order and repeats: three names, two of
      // them equal, give three entries.
      if (const Json* entry = find_class(kit.classes(), name))
        found.push_back(*entry);
      else
        unknown.push_back(name);
    }
    if (!unknown.empty())
      return std::unexpected(invalid("unknown UI-kit class name(s): " + joined(unknown) +
                                     "; names are exact and omit the leading dot \u2014 use sections=[\"classes\"] "
                                     "or a category section to discover them"));
  }

  const Json& contract = kit.contract();
  UiKitResult out;
  out.version = builtin_document_version(contract);
  out.design_rules = contract_member(contract, "designRules");
  out.tile_sizing = contract_member(contract, "tileSizing");
  // The compact forms are the default for all three kinds of answer. A section answer may
  // overwrite them further down, so that has to stay after these lines.
  out.behaviour = compact_behaviour(contract);
  out.cover_layouts = compact_covers(contract);

  if (params.classes) {
    out.classes = std::move(found);
    out.class_categories = contract_member(contract, "classCategories");
    return out;
  }
  // With neither parameter given, the answer is the index, the only one that sets `sections`.
  if (!params.sections) {
    out.sections = index_object(contract);
    out.class_categories = contract_member(contract, "classCategories");
    return out;
  }

  const auto& sections = *params.sections;
  // True when at least one requested section is among `names`. Below, each list holds a part's own
  // name and the sections it rides along with.
  auto holds = [&sections](std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(sections, [&](const std::string& s) { return std::ranges::find(names, s) != names.end(); });
  };
  const bool all = holds({"all"});
  if (all || holds({"bestPractices"})) out.best_practices = contract_member(contract, "bestPractices");
  if (all || holds({"tokens"})) {
    // The only place that calls `tokens`, so other lookups never resolve a theme. An empty
    // callback gives an empty map.
    out.tokens = tokens ? tokens() : std::map<std::string, std::string>{};
    out.token_contract = "theme_get() \u2014 compact authoring overview; use its contractPath parameter for token "
                         "definitions, schemas and reference themes";
  }
  // The complete answer takes the contract's core classes without the census, 74 entries in the
  // bundled texts against 369 for `classes`.
  if (all) {
    out.classes = contract_member(contract, "classes");
  } else if (holds({"classes"})) {
    out.classes = kit.classes();
  } else {
    Json slice = Json::array();
    // Tells a request without a category, which leaves classes unset, from one whose category
    // matches nothing, which gives an empty array.
    bool category = false;
    for (const auto& name : sections)
      if (std::ranges::find(kUiKitCategories, name) != std::end(kUiKitCategories)) category = true;
    if (category) {
      // One pass over the combined list keeps its order, core entries before the census. Several
      // categories come out interleaved, and naming one twice adds nothing twice.
      for (const auto& entry : kit.classes()) {
        if (!entry.is_object()) continue;
        auto it = entry.find("category");
        if (it != entry.end() && it->is_string() && std::ranges::find(sections, it->get<std::string>()) != sections.end())
          slice.push_back(entry);
      }
      out.classes = std::move(slice);
    }
  }
  // Has to follow the branches above, since it depends on whether one of them set classes.
  if (out.classes) out.class_categories = contract_member(contract, "classCategories");
  // `all` is left out of this test and the next on purpose of size alone being visible in the
  // result: the complete answer keeps both compact forms.
  if (holds({"behaviour"})) out.behaviour = contract_member(contract, "behaviour");
  if (holds({"coverLayouts"})) out.cover_layouts = contract_member(contract, "coverLayouts");
  if (all || holds({"icons"})) {
    out.icons = contract_member(contract, "icons");
    out.icons_usage = contract_member(contract, "iconsUsage");
  }
  // From here on a part may come uninvited: `data` alone brings charts, and `conventions` brings
  // branding, renderTargets and tileChrome.
  if (all || holds({"charts", "icons", "data"})) out.charts = contract_member(contract, "charts");
  if (all || holds({"sanitizer"})) out.sanitizer = contract_member(contract, "sanitizer");
  if (all || holds({"media", "sanitizer", "content"})) out.media = contract_member(contract, "media");
  if (all || holds({"formContract", "sanitizer", "forms"})) out.form_contract = contract_member(contract, "formContract");
  if (all || holds({"branding", "sanitizer", "conventions"})) out.branding = contract_member(contract, "branding");
  if (all || holds({"conventions"})) out.conventions = contract_member(contract, "conventions");
  if (all || holds({"renderTargets", "conventions"})) out.render_targets = contract_member(contract, "renderTargets");
  if (all || holds({"tileChrome", "conventions"})) out.tile_chrome = contract_member(contract, "tileChrome");
  if (all || holds({"snippets"})) out.snippets = contract_member(contract, "snippets");
  return out;
}

std::expected<UiKitResult, RpcError> ui_kit(const McpServer& server, UiKitParams params) {
  // The callback holds `server` by reference, which is sound because ui_kit_answer calls it before
  // returning and does not keep it.
  return ui_kit_answer(bundled_kit(), params, [&server] {
    // The theme is read when the tokens are asked for, so a changed configuration shows in the
    // next call. A server without a configuration uses `default`.
    const std::string theme = server.config() ? server.config()->current_config().theme : std::string("default");
    return themes::resolve_theme_tokens(server.data_dir(), theme);
  });
}

void bind_ui_kit_tools(ToolBodies& bodies) { bodies.bind<"ui_kit">(ui_kit); }

}  // namespace plivor::mcp
