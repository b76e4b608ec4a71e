#pragma once
// The texts the MCP server publishes word for word (tool and prompt descriptions, field texts),
// compiled in from core/mcp/catalogue/resources/texts/<key>.txt exactly as stored.
//
// Threads: any thread; the table is constant.

#include <span>
#include <string_view>

namespace plivor::mcp {

struct EmbeddedText {
  std::string_view key;
  std::string_view text;
};

// Every text, in the order of the file names.
std::span<const EmbeddedText> resource_texts();

// The text stored under `key`. A missing key is a fault of the program: it stops with a message.
std::string_view resource_text(std::string_view key);

}  // namespace plivor::mcp
