/*
 * Fills one table of function pointers from two shared libraries, the core one first and then its
 * extensions, and builds parsers through that table. If either library fails to load or resolve,
 * the result is an error text instead.
 */
#include "core/markdown/cmark_library.hpp"

namespace plivor::markdown {

namespace {

bool resolve_extensions(const runtime::SharedLibrary& library, CmarkApi& api, std::string& error) {
  return true PLIVOR_CMARK_EXTENSION_FUNCTIONS(PLIVOR_RESOLVE_FUNCTION);
}

std::expected<CmarkApi, std::string> load_cmark() {
  auto api = runtime::load_functions<CmarkApi>(PLIVOR_CMARK_SONAME, [](const auto& library, CmarkApi& api, std::string& error) {
    return true PLIVOR_CMARK_FUNCTIONS(PLIVOR_RESOLVE_FUNCTION);
  });
  if (!api) return api;
  auto extensions = runtime::SharedLibrary::open(PLIVOR_CMARK_EXTENSIONS_SONAME);
  if (!extensions) return std::unexpected(std::move(extensions.error()));
  std::string error;
  if (!resolve_extensions(*extensions, *api, error)) return std::unexpected(std::move(error));
  return api;
}

}  // namespace

// A static local is initialised once even when first calls race, and a failure is kept like a
// success.
const std::expected<CmarkApi, std::string>& cmark_library() {
  static const auto loaded = load_cmark();
  return loaded;
}

cmark_parser* new_gfm_parser(const CmarkApi& api) {
  // Has to come before the lookups, which find extensions by their registered names.
  api.cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = api.cmark_parser_new(gfm_parse_options);
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* ext = api.cmark_find_syntax_extension(name))
      api.cmark_parser_attach_syntax_extension(parser, ext);
  }
  return parser;
}

}  // namespace plivor::markdown
