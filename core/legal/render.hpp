// Markdown to HTML for the legal page: CommonMark with tables, footnotes, strikethrough, task
// lists and alert quotes; raw HTML dropped, only https links kept, images reduced to their text.
#pragma once

#include <string>
#include <string_view>

namespace plivor::legal {

// Any thread.
std::string render_legal_markdown(std::string_view markdown);

}  // namespace plivor::legal
