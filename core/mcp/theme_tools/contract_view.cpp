// The theme contract as theme_get serves it: built whole per call, reduced to an overview, or
// walked by JSON Pointer with a byte budget and a paged index of the children above it.
#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string>
#include <vector>

#include "core/config/config_schema.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/theme_tools/theme_tools.hpp"
#include "core/text/quote.hpp"
#include "core/themes/theme_document.hpp"
#include "core/themes/theme_schema.hpp"
#include "core/themes/token_documents.hpp"

namespace plivor::mcp {

namespace {

using Value = nlohmann::json;

// The members copied whole into the overview; the others appear there only as paths.
constexpr std::array<const char*, 8> kOverviewMembers{"version",  "baseThemes",   "hierarchy",    "fonts",
                                                      "settings", "themeFormat", "transparency", "responsiveBreakpoints"};

// The search resumes behind the inserted text. Without that, replacing "~" with "~0" would find
// its own "~" again and never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A key as one reference token: "~" first, so that the "~" of "~1" is not escaped again.
std::string escape_token(std::string key) {
  replace_all(key, "~", "~0");
  replace_all(key, "/", "~1");
  return key;
}

// The reverse order of escape_token matters: "~01" holds no "~1", so it becomes "~1" as it should.
// Decoding "~0" first would turn it into "/".
std::string unescape_token(std::string token) {
  replace_all(token, "~1", "/");
  replace_all(token, "~0", "~");
  return token;
}

// Decimal digits only, no sign, no leading zero but in "0" itself, below `size`.
const Value* array_element(const Value& array, const std::string& token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
  for (char c : token) {
    if (c < '0' || c > '9') return nullptr;
  }
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  // A number too large for the index type fails with an error code instead of wrapping round to a
  // valid index.
  if (ec != std::errc{} || end != token.data() + token.size() || index >= array.size()) return nullptr;
  return &array[index];
}

// Walks from the root one token at a time and returns a pointer into the given value, valid only
// as long as that value is. For "/baseThemes/0" it looks up the member, then the element, and
// returns there because no slash is left. A lone "/" asks for the member whose key is empty.
const Value* select(const Value& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const Value* at = &root;
  std::size_t start = 1;
  while (true) {
    // The pointer is split on raw slashes before a token is unescaped, so an escaped slash inside
    // a key does not separate.
    const std::size_t slash = pointer.find('/', start);
    const std::string token =
        unescape_token(std::string(pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)));
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      at = array_element(*at, token);
      if (at == nullptr) return nullptr;
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return at;
    start = slash + 1;
  }
}

RpcError invalid(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

}  // namespace

Value build_full_contract() {
  Value full = themes::theme_contract();
  // Anything but an object is replaced, because the assignments by key below need one.
  if (!full.is_object()) full = Value::object();
  const Value& census = themes::component_token_census();
  for (const char* member : {"publicComponentTokens", "internalTokens"}) {
    const bool present = census.is_object() && census.contains(member);
    // Without a census the member is still set, as null, so the key set stays the same.
    full[member] = present ? census.at(member) : Value();
  }
  // Receives the contract as built so far: the token sections are in, the members added below are
  // not.
  full["themeSchema"] = themes::theme_document_schema(full);
  full["configSchema"] = config::config_schema_document();
  Value reference = Value::object();
  for (const themes::BundledTheme& theme : themes::built_in_themes()) {
    reference[theme.name] = {{"tokens", theme.document.tokens}, {"settings", theme.document.settings}};
  }
  full["referenceThemes"] = std::move(reference);
  // Base tokens come first, then the public component tokens; internal tokens are left out.
  std::vector<std::string> names = themes::theme_contract_lookup("baseTokens");
  for (std::string& name : themes::theme_contract_lookup("publicComponentTokens")) names.push_back(std::move(name));
  full["canonicalTokenNames"] = std::move(names);
  return full;
}

Value compact_contract_overview(const Value& full) {
  Value overview = Value::object();
  for (const char* member : kOverviewMembers) {
    if (auto it = full.find(member); it != full.end()) overview[member] = *it;
  }
  Value paths = Value::array();
  // Lists every member of the full contract, copied above or not, as a pointer that
  // resolve_contract_fragment accepts.
  for (const auto& [key, value] : full.items()) paths.push_back("/" + escape_token(key));
  overview["paths"] = std::move(paths);
  return overview;
}

// Returns the selected value whole if it fits the budget, or else one page of pointers to its
// children, so a caller can descend until a piece fits.
std::expected<Value, RpcError> resolve_contract_fragment(const Value& full, std::string_view pointer, std::size_t offset) {
  const Value* selected = select(full, pointer);
  if (selected == nullptr) {
    return std::unexpected(invalid("no contract value at " + text::quote_escaped(pointer) +
                                   "; use contractPath=\"\" to list available paths"));
  }
  // The same writer as the answer's text item, so the budget holds for what is sent.
  if (plivor::json::to_compact(*selected).size() <= kContractBudgetBytes) {
    if (offset != 0) return std::unexpected(invalid("offset is only valid for a child-path index"));
    return *selected;
  }
  // A scalar has no children to list, so there is no smaller answer to offer.
  if (!selected->is_object() && !selected->is_array()) {
    return std::unexpected(RpcError{kInternalError, "a scalar contract value exceeds the 16 KiB response budget", {}});
  }
  const std::size_t total = selected->size();
  if (offset >= total) return std::unexpected(invalid("offset is past the end of the child-path index"));
  // The check above keeps the subtraction from wrapping. With 250 children, offset 200 and pages
  // of 100, the count is 50.
  const std::size_t count = std::min(total - offset, kContractIndexPage);
  Value entries = Value::array();
  if (selected->is_array()) {
    for (std::size_t i = offset; i < offset + count; ++i) entries.push_back({{"path", std::string(pointer) + "/" + std::to_string(i)}});
  } else {
    auto it = selected->begin();
    // Objects are kept sorted by key, so an offset means the same child on each call over the same
    // contract.
    std::advance(it, static_cast<std::ptrdiff_t>(offset));
    // The pointer passed in is already escaped, so only the new key is.
    for (std::size_t i = 0; i < count; ++i, ++it) entries.push_back({{"path", std::string(pointer) + "/" + escape_token(it.key())}});
  }
  // With 111 children, offset 0 gives 100 and offset 100 gives 111, which is not below the total
  // and is sent as null.
  const std::size_t next = offset + count;
  return Value{{"kind", "index"},
              {"path", std::string(pointer)},
              {"entries", std::move(entries)},
              {"total", total},
              {"nextOffset", next < total ? Value(next) : Value()}};
}

}  // namespace plivor::mcp
