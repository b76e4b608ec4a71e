/*
 * Renders the Markdown of the legal documents to HTML through the loaded cmark library. The text
 * is parsed into a tree, the tree is edited, and only then is it printed, so restrictions apply to
 * parsed nodes and not to the source text. Raw HTML is dropped, and images and links that are not
 * https are reduced to their text. Calls to the library go through cmark(), which depends on the
 * load check at the top of render_legal_markdown.
 */
#include "core/legal/render.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include <boost/url/parse.hpp>

#include "core/legal/documents.hpp"
#include "core/logging/log.hpp"
#include "core/markdown/cmark_library.hpp"

namespace plivor::legal {

namespace {

using markdown::CmarkApi;

// Holds either the function table or the text of the load error; dereferencing it without a check
// is valid only in the first case.
const std::expected<CmarkApi, std::string>& loaded_cmark() { return markdown::cmark_library(); }

// Only called once render_legal_markdown found the library loaded.
const CmarkApi& cmark() { return *loaded_cmark(); }

// Used again for printing, so parser and renderer work with the same options.
constexpr int parse_options = markdown::gfm_parse_options;

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark().cmark_parser_free(p); }
};

// Takes only an absolute address with the https scheme and a non-empty host. Relative targets,
// "mailto:" and "http:" fail, as does anything that does not parse.
bool is_https_link(const char* url) {
  if (url == nullptr) return false;
  const auto parsed = boost::urls::parse_absolute_uri(url);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https && parsed->has_authority() &&
         !parsed->encoded_host().empty();
}

// Moves the children of `node` in front of it and frees it: a link or image whose text stays.
void unwrap(cmark_node* node) {
  while (cmark_node* child = cmark().cmark_node_first_child(node)) cmark().cmark_node_insert_before(node, child);
  // Freeing a node frees its whole subtree, so the children have to be moved out first. Each goes
  // directly before `node`, which keeps their order.
  cmark().cmark_node_free(node);
}

// "> [!NOTE]" as a quote's first line makes the quote an alert of that kind.
void mark_alert(cmark_node* quote) {
  cmark_node* paragraph = cmark().cmark_node_first_child(quote);
  if (paragraph == nullptr || cmark().cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) return;
  std::string marker;
  std::vector<cmark_node*> marker_nodes;
  cmark_node* after = cmark().cmark_node_first_child(paragraph);
  // The parser may split the marker at its brackets into several text nodes, so adjacent ones are
  // joined before the test and remembered for removal.
  for (; after != nullptr && cmark().cmark_node_get_type(after) == CMARK_NODE_TEXT; after = cmark().cmark_node_next(after)) {
    marker += cmark().cmark_node_get_literal(after);
    marker_nodes.push_back(after);
  }
  // The marker must fill its line. Emphasis, code or a link right behind it makes this an ordinary
  // quote; reaching the end of the paragraph is fine.
  if (after != nullptr && cmark().cmark_node_get_type(after) != CMARK_NODE_SOFTBREAK &&
      cmark().cmark_node_get_type(after) != CMARK_NODE_LINEBREAK)
    return;
  // At least four bytes leave room for a kind: "[!]" has three and is refused.
  if (marker.size() < 4 || marker.front() != '[' || marker[1] != '!' || marker.back() != ']') return;
  // Strips two leading bytes and one trailing: "[!NOTE]" has 7, so 4 are taken from offset 2,
  // giving "NOTE".
  std::string kind = marker.substr(2, marker.size() - 3);
  for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 5> kinds{"note", "tip", "important", "warning", "caution"};
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return;

  for (cmark_node* n : marker_nodes) cmark().cmark_node_free(n);
  // The line break goes with the marker, or the remaining text would begin with a break.
  if (after != nullptr) cmark().cmark_node_free(after);
  // A marker alone in its paragraph would otherwise leave an empty paragraph in the alert.
  if (cmark().cmark_node_first_child(paragraph) == nullptr) cmark().cmark_node_free(paragraph);

  cmark_node* alert = cmark().cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
  // cmark prints the text of a custom block unescaped. `kind` can be put in as it is because it
  // equals one of the listed words by now.
  const std::string open = "<blockquote class=\"markdown-alert-" + kind + "\">\n";
  cmark().cmark_node_set_on_enter(alert, open.c_str());
  cmark().cmark_node_set_on_exit(alert, "</blockquote>\n");
  while (cmark_node* child = cmark().cmark_node_first_child(quote)) cmark().cmark_node_append_child(alert, child);
  // The alert takes the quote's place before the emptied quote is freed, since the quote marks the
  // position.
  cmark().cmark_node_insert_before(quote, alert);
  cmark().cmark_node_free(quote);
}

void filter(cmark_node* root) {
  // Nodes are gathered first and edited after the walk, because changing the tree under a running
  // iterator would upset it.
  std::vector<cmark_node*> nodes;
  cmark_iter* iter = cmark().cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark().cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    // Containers are reported on entry and on exit; taking entries only lists each node once,
    // parents before their children.
    if (ev == CMARK_EVENT_ENTER) nodes.push_back(cmark().cmark_iter_get_node(iter));
  }
  cmark().cmark_iter_free(iter);
  // Every pointer stays valid: a node is freed only once its children were moved out or when it
  // has none (raw HTML).
  for (cmark_node* node : nodes) {
    switch (cmark().cmark_node_get_type(node)) {
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE: cmark().cmark_node_free(node); break;
      // An image's children are its alternative text, which stays as plain content.
      case CMARK_NODE_IMAGE: unwrap(node); break;
      case CMARK_NODE_LINK:
        if (!is_https_link(cmark().cmark_node_get_url(node))) unwrap(node);
        break;
      default: break;
    }
  }
  // Quotes last, so their marker text is already plain.
  std::vector<cmark_node*> quotes;
  for (cmark_node* node : nodes) {
    if (cmark().cmark_node_get_type(node) == CMARK_NODE_BLOCK_QUOTE) quotes.push_back(node);
  }
  for (cmark_node* quote : quotes) mark_alert(quote);
}

}  // namespace

std::string render_legal_markdown(std::string_view markdown) {
  // Without the library the page is empty, but title and date come from the front matter, so the
  // consent gate still works.
  if (const auto& loaded = loaded_cmark(); !loaded) {
    logging::error(log_target, "cannot render the legal documents", {{"error", loaded.error()}});
    return {};
  }
  std::unique_ptr<cmark_parser, ParserDeleter> parser(markdown::new_gfm_parser(cmark()));
  cmark().cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  cmark_node* root = cmark().cmark_parser_finish(parser.get());
  filter(root);
  // The extension list belongs to the parser, which therefore has to live until the HTML is
  // printed.
  char* html = cmark().cmark_render_html(root, parse_options, cmark().cmark_parser_get_syntax_extensions(parser.get()));
  // The finished tree belongs to the caller and is not released with the parser.
  cmark().cmark_node_free(root);
  std::string out;
  // Only a first guess to save reallocations; the string grows if the markup needs more.
  out.reserve(markdown.size() * 2);
  out.append(html);
  std::free(html);
  return out;
}

}  // namespace plivor::legal
