#pragma once
// The built-in UI kit reference: the contract (contract.json) and the class census
// (kit-classes.json), compiled in and parsed on first use, then shared read-only. The combined
// class list (the contract's core vocabulary, then the census) is built the first time a lookup
// needs it; the rest of the census is not kept.
//
// Threads: any; the first readers of each part wait for its one build, later readers take no lock.

#include <cstddef>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::mcp {

inline constexpr std::string_view kUiKitLogTarget = "plivor_core::mcp::ui_kit_tools";

// Parses one document with the strict reader; a text that does not parse logs one error naming
// the document and gives null.
nlohmann::json parse_kit_text(std::string_view text, std::string_view what);

// The two documents over given texts. The process's one instance is behind bundled_kit(); tests
// make their own over other texts.
class KitDocuments {
 public:
  KitDocuments(std::string_view contract_text, std::string_view census_text)
      : contract_text_(contract_text), census_text_(census_text) {}

  const nlohmann::json& contract() const;
  // Always an array: the contract's `classes` then the census's, a part that is not an array
  // contributing nothing.
  const nlohmann::json& classes() const;

 private:
  std::string_view contract_text_;
  std::string_view census_text_;
  mutable std::once_flag contract_once_;
  mutable std::once_flag classes_once_;
  mutable nlohmann::json contract_;
  mutable nlohmann::json classes_;
};

const KitDocuments& bundled_kit();

// The compiled-in texts, for the reference's own checks.
std::string_view bundled_kit_contract_text();
std::string_view bundled_kit_census_text();

}  // namespace plivor::mcp
