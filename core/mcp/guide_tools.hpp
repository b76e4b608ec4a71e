#pragma once
// The built-in plugin guide: a JSON document compiled into the program, parsed on first use and
// then shared read-only for the life of the process. The plugin_guide tool and the design_plugin
// prompt both read it, so their golden path cannot drift apart.
//
// Threads: any thread; the first readers wait for one parse, later readers take no lock.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::mcp {

inline constexpr std::string_view kGuideLogTarget = "plivor_core::mcp::guide_tools";

// Parses a guide text with the strict reader; a text that does not parse logs one error and
// gives null.
nlohmann::json parse_guide_text(std::string_view text);

// A guide parsed at most once from a given text. The process's one instance is behind
// bundled_guide(); tests make their own over another text.
class GuideSource {
 public:
  explicit GuideSource(std::string_view text) : text_(text) {}
  const nlohmann::json& get() const;
  std::size_t parses() const { return parses_; }

 private:
  std::string_view text_;
  mutable std::once_flag once_;
  mutable nlohmann::json guide_;
  mutable std::size_t parses_ = 0;
};

// The `version` of a built-in document when it is a whole number that is not negative, else 1.
std::uint64_t builtin_document_version(const nlohmann::json& document);

// The built-in guide, parsed on the first call.
const nlohmann::json& bundled_guide();

}  // namespace plivor::mcp
