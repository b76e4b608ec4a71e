// The Markdown library (cmark-gfm with its extensions), loaded on the first render rather than
// by the program's start: only the legal page and the store's item details render Markdown.
// Any thread; once loaded the table never changes.
#pragma once

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <expected>
#include <string>

#include "core/runtime/shared_library.hpp"

namespace plivor::markdown {

#define PLIVOR_CMARK_FUNCTIONS(X)       \
  X(cmark_find_syntax_extension)        \
  X(cmark_iter_free)                    \
  X(cmark_iter_get_node)                \
  X(cmark_iter_new)                     \
  X(cmark_iter_next)                    \
  X(cmark_node_append_child)            \
  X(cmark_node_first_child)             \
  X(cmark_node_free)                    \
  X(cmark_node_get_fence_info)          \
  X(cmark_node_get_heading_level)       \
  X(cmark_node_get_list_start)          \
  X(cmark_node_get_list_tight)          \
  X(cmark_node_get_list_type)           \
  X(cmark_node_get_literal)             \
  X(cmark_node_get_title)               \
  X(cmark_node_get_type)                \
  X(cmark_node_get_type_string)         \
  X(cmark_node_get_url)                 \
  X(cmark_node_insert_before)           \
  X(cmark_node_new)                     \
  X(cmark_node_next)                    \
  X(cmark_node_parent)                  \
  X(cmark_node_set_on_enter)            \
  X(cmark_node_set_on_exit)             \
  X(cmark_parser_attach_syntax_extension) \
  X(cmark_parser_feed)                  \
  X(cmark_parser_finish)                \
  X(cmark_parser_free)                  \
  X(cmark_parser_get_syntax_extensions) \
  X(cmark_parser_new)                   \
  X(cmark_render_html)

// From the extensions' own library.
#define PLIVOR_CMARK_EXTENSION_FUNCTIONS(X)    \
  X(cmark_gfm_core_extensions_ensure_registered) \
  X(cmark_gfm_extensions_get_table_alignments)   \
  X(cmark_gfm_extensions_get_tasklist_item_checked)

struct CmarkApi {
  PLIVOR_CMARK_FUNCTIONS(PLIVOR_FUNCTION_MEMBER)
  PLIVOR_CMARK_EXTENSION_FUNCTIONS(PLIVOR_FUNCTION_MEMBER)
};

// The table, or why the library could not be loaded; tried once per process.
const std::expected<CmarkApi, std::string>& cmark_library();

// A parser with the extensions every renderer here uses: tables, strikethrough, task lists and
// footnotes. Only with the library loaded.
cmark_parser* new_gfm_parser(const CmarkApi& api);

inline constexpr int gfm_parse_options = CMARK_OPT_FOOTNOTES;

}  // namespace plivor::markdown
