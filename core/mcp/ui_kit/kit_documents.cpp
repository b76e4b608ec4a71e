/*
 * Turns two JSON texts into documents on demand and joins their class lists into one array. The
 * process's single instance stores only views at construction; each part is parsed under its own
 * once flag, and a failed parse becomes null, which readers treat as a document without parts.
 */
#include "core/mcp/ui_kit/kit_documents.hpp"

#include <string>

#include "core/json/reader.hpp"
#include "core/logging/log.hpp"

namespace plivor::mcp {

namespace detail {
extern const std::string_view ui_kit_contract_text;
extern const std::string_view ui_kit_census_text;
}  // namespace detail

nlohmann::json parse_kit_text(std::string_view text, std::string_view what) {
  auto parsed = json::parse(text);
  if (!parsed) {
    logging::error(kUiKitLogTarget, "bundled ui-kit JSON is invalid",
                   {{"error", parsed.error().to_string()}, {"what", std::string(what)}});
    return nullptr;
  }
  return std::move(*parsed);
}

const nlohmann::json& KitDocuments::contract() const {
  std::call_once(contract_once_, [this] { contract_ = parse_kit_text(contract_text_, "contract.json"); });
  return contract_;
}

const nlohmann::json& KitDocuments::classes() const {
  // The builder calls contract(), which takes the other once flag. Calling classes() from
  // contract's builder would make the two wait on each other.
  std::call_once(classes_once_, [this] {
    nlohmann::json list = nlohmann::json::array();
    auto append = [&list](const nlohmann::json& document) {
      // A null document from a failed parse ends here, so the other document still fills the list.
      if (!document.is_object()) return;
      auto it = document.find("classes");
      if (it == document.end() || !it->is_array()) return;
      for (const auto& entry : *it) list.push_back(entry);
    };
    append(contract());
    append(parse_kit_text(census_text_, "kit-classes.json"));
    classes_ = std::move(list);
  });
  return classes_;
}

const KitDocuments& bundled_kit() {
  static const KitDocuments documents(detail::ui_kit_contract_text, detail::ui_kit_census_text);
  return documents;
}

std::string_view bundled_kit_contract_text() { return detail::ui_kit_contract_text; }
std::string_view bundled_kit_census_text() { return detail::ui_kit_census_text; }

}  // namespace plivor::mcp
