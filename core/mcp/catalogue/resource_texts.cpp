#include "core/mcp/catalogue/resource_texts.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plivor::mcp {

namespace detail {
extern const std::span<const EmbeddedText> published_texts;
}

std::span<const EmbeddedText> resource_texts() { return detail::published_texts; }

std::string_view resource_text(std::string_view key) {
  const auto texts = resource_texts();
  // A few dozen texts, looked up while the routers are built.
  auto it = std::find_if(texts.begin(), texts.end(), [key](const EmbeddedText& t) { return t.key == key; });
  if (it == texts.end()) {
    std::fprintf(stderr, "no compiled-in MCP text \"%.*s\"\n", static_cast<int>(key.size()), key.data());
    std::abort();
  }
  return it->text;
}

}  // namespace plivor::mcp
