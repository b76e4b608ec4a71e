/*
 * Turns the embedded guide text into one JSON value that all callers of bundled_guide() share by
 * reference, and reads a document's version with a fallback of 1.
 */
#include "core/mcp/guide_tools.hpp"

#include "core/json/reader.hpp"
#include "core/logging/log.hpp"

namespace plivor::mcp {

namespace detail {
extern const std::string_view plugin_guide_text;
}

nlohmann::json parse_guide_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) {
    logging::error(kGuideLogTarget, "bundled plugin-guide/guide.json is invalid", {{"error", parsed.error().to_string()}});
    return nullptr;
  }
  return std::move(*parsed);
}

const nlohmann::json& GuideSource::get() const {
  // A failed parse counts as done too: it returns null without throwing, so it is neither retried
  // nor logged again.
  std::call_once(once_, [this] {
    ++parses_;
    guide_ = parse_guide_text(text_);
  });
  return guide_;
}

std::uint64_t builtin_document_version(const nlohmann::json& document) {
  if (!document.is_object()) return 1;
  auto it = document.find("version");
  if (it == document.end()) return 1;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A json made from a C++ int, such as a version of 3, is stored as signed, so it misses the
  // unsigned test and is taken here.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 1;
}

const nlohmann::json& bundled_guide() {
  static const GuideSource source(detail::plugin_guide_text);
  return source.get();
}

}  // namespace plivor::mcp
