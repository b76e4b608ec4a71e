/*
 * Renders a plugin's or theme's README from Markdown to HTML, with cmark doing the parsing and a
 * custom Writer doing the output. readme_context first derives the repository, commit and folder
 * that relative targets are resolved against; render_readme_html then parses the text, walks the
 * tree once with Writer, and adds the fixed image attributes in a final pass over the HTML.
 * classify_readme_target decides for links and images whether a destination is absolute, relative
 * or ignored. Raw HTML from the README is dropped and text is escaped, so the tags in the result
 * come from Writer.
 */
#include "core/store/readme_html.hpp"

#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/logging/log.hpp"
#include "core/markdown/cmark_library.hpp"
#include "core/store/view_rules.hpp"

namespace plivor::store {

namespace {

using markdown::CmarkApi;

// The trailing space matters: this is inserted straight after "<img " and directly before src=.
constexpr std::string_view image_attributes = R"(loading="lazy" decoding="async" referrerpolicy="no-referrer" )";

std::string_view trim_slashes(std::string_view s) {
  while (s.starts_with('/')) s.remove_prefix(1);
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

// Single quotes pass through unchanged, so the result fits element text and double-quoted
// attributes, the two places Writer uses it. Escaping '<' also keeps README text from matching the
// "<img " search in render_readme_html.
void escape(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

// True when a letter followed by letters, digits, '+', '-' or '.' runs up to a colon. "mailto:x"
// has a scheme; "docs/a:b" does not, because the slash ends the scan before the colon.
bool has_scheme(std::string_view d) {
  if (d.empty() || !std::isalpha(static_cast<unsigned char>(d[0]))) return false;
  for (std::size_t i = 1; i < d.size(); ++i) {
    const auto c = static_cast<unsigned char>(d[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// A dot-dot segment as a browser reads one: "..", with either dot percent-encoded.
bool is_dot_dot(std::string_view segment) {
  std::string lower(segment);
  // The cast to unsigned char is required, since tolower is undefined for negative values and
  // bytes of UTF-8 text can be negative as plain char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// cmark getters may return null, and building a std::string from null is undefined, so null
// becomes the empty string.
const char* text_of(const char* s) { return s != nullptr ? s : ""; }

// Records what was written on entering a link or image node, because the exit event cannot tell
// whether a tag was opened, replaced or left out.
enum class Mark { link, image, omitted };

class Writer {
 public:
  Writer(const CmarkApi& api, const ReadmeContext& context, std::string& out) : api_(api), context_(context), out_(out) {}

  void write(cmark_node* root) {
    cmark_iter* iter = api_.cmark_iter_new(root);
    // Container nodes come up twice, on entry and on exit, while leaves such as text and code come
    // up once, on entry. Skipped nodes are tested before anything else so that both events of a
    // skipped paragraph are dropped and its tags stay balanced.
    for (cmark_event_type ev; (ev = api_.cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
      cmark_node* node = api_.cmark_iter_get_node(iter);
      if (skipped_.contains(node)) continue;
      if (alt_depth_ > 0) {
        alt_text(node, ev);
        continue;
      }
      if (ev == CMARK_EVENT_ENTER) {
        enter(node);
      } else {
        exit(node);
      }
    }
    api_.cmark_iter_free(iter);
  }

 private:
  std::string type_string(cmark_node* node) const { return text_of(api_.cmark_node_get_type_string(node)); }

  // Paragraphs directly inside an item of a tight list are written without p tags. Entry and exit
  // both ask this, so they agree.
  bool tight_paragraph(cmark_node* paragraph) const {
    cmark_node* item = api_.cmark_node_parent(paragraph);
    if (item == nullptr || api_.cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = api_.cmark_node_parent(item);
    return list != nullptr && api_.cmark_node_get_list_tight(list) != 0;
  }

  // A rooted target starts at the repository root, the others at the entry's folder: with the
  // prefix "plugins/clock/", "img/a.png" becomes "plugins/clock/img/a.png" while "/img/a.png"
  // becomes "img/a.png".
  std::string resolved(const RelativeTarget& target) const {
    return target.rooted ? target.path : context_.dir_prefix + target.path;
  }

  // "> [!NOTE]" as a quote's first line: the kind, with the marker's nodes skipped.
  std::optional<std::string> alert_kind(cmark_node* quote) {
    cmark_node* paragraph = api_.cmark_node_first_child(quote);
    if (paragraph == nullptr || api_.cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) return std::nullopt;
    std::string marker;
    std::vector<cmark_node*> nodes;
    cmark_node* after = api_.cmark_node_first_child(paragraph);
    // The parser may split the marker into several text nodes, for instance at the brackets, so
    // adjacent ones are joined before matching. Whatever follows them must be a line break or
    // nothing; otherwise the quote stays an ordinary one.
    for (; after != nullptr && api_.cmark_node_get_type(after) == CMARK_NODE_TEXT; after = api_.cmark_node_next(after)) {
      marker += text_of(api_.cmark_node_get_literal(after));
      nodes.push_back(after);
    }
    if (after != nullptr && api_.cmark_node_get_type(after) != CMARK_NODE_SOFTBREAK &&
        api_.cmark_node_get_type(after) != CMARK_NODE_LINEBREAK)
      return std::nullopt;
    if (marker.size() < 4 || !marker.starts_with("[!") || marker.back() != ']') return std::nullopt;
    // Drops the two leading characters and the closing bracket: "[!NOTE]" has 7, so 4 are kept
    // from index 2, giving "NOTE".
    std::string kind = marker.substr(2, marker.size() - 3);
    for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (kind != "note" && kind != "tip" && kind != "important" && kind != "warning" && kind != "caution")
      return std::nullopt;
    skipped_.insert(nodes.begin(), nodes.end());
    // The break after the marker goes too, or the quote would open with an empty line. With
    // nothing after the marker, the whole paragraph is skipped so that no empty one is written.
    if (after != nullptr) {
      skipped_.insert(after);
    } else {
      skipped_.insert(paragraph);
    }
    return kind;
  }

  void open_link(std::string_view href, const char* title) {
    out_ += "<a href=\"";
    escape(out_, href);
    out_ += '"';
    if (title != nullptr && *title != '\0') {
      out_ += " title=\"";
      escape(out_, title);
      out_ += '"';
    }
    out_ += '>';
    // The mark and the counter change together here and in close_mark, which keeps open_links_
    // equal to the number of link marks on the stack.
    marks_.push_back(Mark::link);
    ++open_links_;
  }

  void enter_link(cmark_node* node) {
    const std::string d = text_of(api_.cmark_node_get_url(node));
    const ReadmeTarget target = classify_readme_target(d);
    const char* title = api_.cmark_node_get_title(node);
    if (const auto* absolute = std::get_if<AbsoluteTarget>(&target)) {
      const std::string& scheme = absolute->url.scheme;
      if (scheme == "http" || scheme == "https" || scheme == "mailto") return open_link(d, title);
    } else if (const auto* relative = std::get_if<RelativeTarget>(&target)) {
      return open_link(context_.repo_url + "/blob/" + context_.commit + "/" + resolved(*relative), title);
    }
    // A destination that is ignored or has another scheme gets no tag, but its text is still
    // written. The mark is pushed anyway because the exit event will pop one.
    marks_.push_back(Mark::omitted);
  }

  void enter_image(cmark_node* node) {
    const std::string d = text_of(api_.cmark_node_get_url(node));
    const ReadmeTarget target = classify_readme_target(d);
    const char* title = api_.cmark_node_get_title(node);
    std::optional<std::string> src;
    if (const auto* relative = std::get_if<RelativeTarget>(&target)) {
      src = "https://" + std::string(github_raw_host) + "/" + context_.name_with_owner + "/" + context_.commit + "/" +
            resolved(*relative);
    } else if (const auto* absolute = std::get_if<AbsoluteTarget>(&target)) {
      if (is_github_image_url(d)) {
        src = d;
      } else if (absolute->url.scheme == "http" || absolute->url.scheme == "https") {
        // An image hosted elsewhere is not embedded: it turns into a link whose content is the alt
        // text, written by the normal walk. Inside an open link only the text remains, as HTML
        // does not allow nested anchors.
        if (open_links_ == 0) return open_link(d, title);
        marks_.push_back(Mark::omitted);
        return;
      }
    }
    if (!src) {
      marks_.push_back(Mark::omitted);
      return;
    }
    out_ += "<img src=\"";
    escape(out_, *src);
    out_ += "\" alt=\"";
    // The title is kept until the alt attribute is complete, since the tag is left open here and
    // alt_text finishes it.
    image_title_ = title != nullptr ? title : "";
    marks_.push_back(Mark::image);
    alt_depth_ = 1;
  }

  // Inside an emitted image only the text goes, into its alt attribute.
  void alt_text(cmark_node* node, cmark_event_type ev) {
    const cmark_node_type type = api_.cmark_node_get_type(node);
    if (type == CMARK_NODE_IMAGE || type == CMARK_NODE_LINK) {
      // The outer image starts at depth 1. A link inside its description raises that to 2 and back
      // to 1, and the image's own exit brings it to 0, which closes the tag. Nested links and
      // images push no marks, so the one popped below belongs to the outer image.
      alt_depth_ += ev == CMARK_EVENT_ENTER ? 1 : -1;
      if (alt_depth_ > 0) return;
      marks_.pop_back();
      out_ += '"';
      if (!image_title_.empty()) {
        out_ += " title=\"";
        escape(out_, image_title_);
        out_ += '"';
      }
      out_ += " />";
      return;
    }
    if (ev != CMARK_EVENT_ENTER) return;
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) escape(out_, text_of(api_.cmark_node_get_literal(node)));
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) out_ += ' ';
  }

  void close_mark() {
    if (marks_.empty()) return;
    const Mark mark = marks_.back();
    marks_.pop_back();
    if (mark == Mark::link) {
      out_ += "</a>";
      --open_links_;
    }
  }

  void cell(cmark_node* node, bool entering) {
    cmark_node* row = api_.cmark_node_parent(node);
    const bool header = row != nullptr && type_string(row) == "table_header";
    if (!entering) {
      out_ += header ? "</th>\n" : "</td>\n";
      return;
    }
    out_ += header ? "<th" : "<td";
    // column_ moves on at entry only, so it is the index of the cell being opened; cells beyond
    // the header's width get no alignment.
    if (column_ < alignments_.size()) {
      switch (alignments_[column_]) {
        case 'l': out_ += " style=\"text-align: left\""; break;
        case 'c': out_ += " style=\"text-align: center\""; break;
        case 'r': out_ += " style=\"text-align: right\""; break;
        default: break;
      }
    }
    ++column_;
    out_ += '>';
  }

  void enter(cmark_node* node) {
    switch (api_.cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE:
        // Runs before the quote's children are visited, so the marker nodes are already in
        // skipped_ when the walk reaches them.
        if (auto kind = alert_kind(node)) {
          out_ += "<blockquote class=\"markdown-alert-" + *kind + "\">\n";
        } else {
          out_ += "<blockquote>\n";
        }
        return;
      case CMARK_NODE_LIST:
        if (api_.cmark_node_get_list_type(node) == CMARK_ORDERED_LIST) {
          const int start = api_.cmark_node_get_list_start(node);
          out_ += start == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(start) + "\">\n";
        } else {
          out_ += "<ul>\n";
        }
        return;
      case CMARK_NODE_ITEM:
        out_ += "<li>";
        // A task list item has the ordinary item type and differs only in its type string.
        if (type_string(node) == "tasklist") {
          out_ += api_.cmark_gfm_extensions_get_tasklist_item_checked(node)
                      ? "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> "
                      : "<input type=\"checkbox\" disabled=\"\" /> ";
        }
        return;
      case CMARK_NODE_CODE_BLOCK: {
        std::string info = text_of(api_.cmark_node_get_fence_info(node));
        // Only the first word of the fence info names the language: "rust ignore" gives the class
        // language-rust.
        if (const auto space = info.find_first_of(" \t"); space != std::string::npos) info.resize(space);
        out_ += "<pre><code";
        if (!info.empty()) {
          out_ += " class=\"language-";
          escape(out_, info);
          out_ += '"';
        }
        out_ += '>';
        escape(out_, text_of(api_.cmark_node_get_literal(node)));
        out_ += "</code></pre>\n";
        return;
      }
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_CUSTOM_BLOCK:
      case CMARK_NODE_CUSTOM_INLINE: return;  // raw HTML is left out
      case CMARK_NODE_PARAGRAPH:
        if (!tight_paragraph(node)) out_ += "<p>";
        return;
      case CMARK_NODE_HEADING:
        out_ += "<h" + std::to_string(api_.cmark_node_get_heading_level(node)) + ">";
        return;
      case CMARK_NODE_THEMATIC_BREAK: out_ += "<hr />\n"; return;
      case CMARK_NODE_FOOTNOTE_DEFINITION: {
        // Definitions are numbered in the order the walk meets them, while a reference uses its
        // own literal for the target, so a link finds its note when the two numbers agree.
        const std::string n = std::to_string(++footnotes_);
        out_ += "<div class=\"footnote-definition\" id=\"fn-" + n + "\"><sup class=\"footnote-definition-label\">" + n +
                "</sup>\n";
        return;
      }
      case CMARK_NODE_TEXT: escape(out_, text_of(api_.cmark_node_get_literal(node))); return;
      case CMARK_NODE_SOFTBREAK: out_ += '\n'; return;
      case CMARK_NODE_LINEBREAK: out_ += "<br />\n"; return;
      case CMARK_NODE_CODE:
        out_ += "<code>";
        escape(out_, text_of(api_.cmark_node_get_literal(node)));
        out_ += "</code>";
        return;
      case CMARK_NODE_EMPH: out_ += "<em>"; return;
      case CMARK_NODE_STRONG: out_ += "<strong>"; return;
      case CMARK_NODE_LINK: enter_link(node); return;
      case CMARK_NODE_IMAGE: enter_image(node); return;
      case CMARK_NODE_FOOTNOTE_REFERENCE: {
        std::string n;
        escape(n, text_of(api_.cmark_node_get_literal(node)));
        out_ += "<sup class=\"footnote-reference\"><a href=\"#fn-" + n + "\">" + n + "</a></sup>";
        return;
      }
      default: break;
    }
    // Table and strikethrough nodes come from extensions whose type numbers are assigned at run
    // time, so they cannot be switch cases and are matched by name.
    const std::string type = type_string(node);
    if (type == "table") {
      const std::uint8_t* aligns = api_.cmark_gfm_extensions_get_table_alignments(node);
      alignments_.clear();
      // The table's columns are its header row's cells.
      if (cmark_node* head = api_.cmark_node_first_child(node)) {
        // The argument is evaluated before the push, so alignments_.size() is the index of the
        // column being added.
        for (cmark_node* c = api_.cmark_node_first_child(head); c != nullptr; c = api_.cmark_node_next(c))
          alignments_.push_back(aligns != nullptr ? static_cast<char>(aligns[alignments_.size()]) : '\0');
      }
      body_open_ = false;
      out_ += "<table>\n";
    } else if (type == "table_header") {
      column_ = 0;
      out_ += "<thead>\n<tr>\n";
    } else if (type == "table_row") {
      column_ = 0;
      if (!body_open_) out_ += "<tbody>\n";
      // The first body row opens tbody and the table's exit closes it, so a table with only a
      // header gets none.
      body_open_ = true;
      out_ += "<tr>\n";
    } else if (type == "table_cell") {
      cell(node, true);
    } else if (type == "strikethrough") {
      out_ += "<del>";
    }
  }

  void exit(cmark_node* node) {
    switch (api_.cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE: out_ += "</blockquote>\n"; return;
      case CMARK_NODE_LIST:
        out_ += api_.cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? "</ol>\n" : "</ul>\n";
        return;
      case CMARK_NODE_ITEM: out_ += "</li>\n"; return;
      case CMARK_NODE_PARAGRAPH: out_ += tight_paragraph(node) ? "\n" : "</p>\n"; return;
      case CMARK_NODE_HEADING: out_ += "</h" + std::to_string(api_.cmark_node_get_heading_level(node)) + ">\n"; return;
      case CMARK_NODE_FOOTNOTE_DEFINITION: out_ += "</div>\n"; return;
      case CMARK_NODE_EMPH: out_ += "</em>"; return;
      case CMARK_NODE_STRONG: out_ += "</strong>"; return;
      case CMARK_NODE_LINK:
      // Images share this path because some were opened as links. An embedded image does not
      // arrive here; alt_text has already handled its exit.
      case CMARK_NODE_IMAGE: close_mark(); return;
      default: break;
    }
    const std::string type = type_string(node);
    if (type == "table") {
      if (body_open_) out_ += "</tbody>\n";
      out_ += "</table>\n";
    } else if (type == "table_header") {
      out_ += "</tr>\n</thead>\n";
    } else if (type == "table_row") {
      out_ += "</tr>\n";
    } else if (type == "table_cell") {
      cell(node, false);
    } else if (type == "strikethrough") {
      out_ += "</del>";
    }
  }

  const CmarkApi& api_;
  const ReadmeContext& context_;
  std::string& out_;
  std::vector<Mark> marks_;
  int open_links_ = 0;
  int alt_depth_ = 0;
  std::string image_title_;
  // Holds raw node pointers, valid only while the tree exists; render_readme_html frees the tree
  // after write() returns.
  std::set<cmark_node*> skipped_;
  int footnotes_ = 0;
  std::vector<char> alignments_;
  std::size_t column_ = 0;
  bool body_open_ = false;
};

}  // namespace

// Works out the prefix for relative targets. "plugins/clock" gives "plugins/clock/";
// "themes/dark.json" names a file and gives "themes/"; "dark.json", "." and an empty path give no
// prefix.
ReadmeContext readme_context(const StoreEntry& entry) {
  ReadmeContext out;
  std::string_view repo = entry.repo.url;
  while (repo.ends_with('/')) repo.remove_suffix(1);
  out.repo_url = std::string(repo);
  out.name_with_owner = std::string(trim_slashes(entry.repo.name_with_owner));
  out.commit = entry.commit;
  const std::string_view path = trim_slashes(entry.path);
  if (path.empty() || path == ".") return out;
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.ends_with(".json")) {
    if (slash != std::string_view::npos) out.dir_prefix = std::string(path.substr(0, slash)) + "/";
  } else {
    out.dir_prefix = std::string(path) + "/";
  }
  return out;
}

ReadmeTarget classify_readme_target(std::string_view d) {
  // Empty targets, fragments within the page and targets that take their scheme from the page are
  // ignored. As "//" ends here, at most one leading slash is left to strip below.
  if (d.empty() || d.starts_with('#') || d.starts_with("//")) return IgnoredTarget{};
  if (auto url = text::parse_url(d)) return AbsoluteTarget{std::move(*url)};
  // Catches what looks like a URL but did not parse as one; otherwise it would be taken for a file
  // name in the repository.
  if (has_scheme(d)) return IgnoredTarget{};
  std::string_view path = d;
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.starts_with("./")) path.remove_prefix(2);
  // Dot-dot segments matter only in the path: "a.md?x=../y" is accepted, and the returned path
  // keeps its query or fragment.
  const std::string_view before = path.substr(0, path.find_first_of("?#"));
  if (before.empty()) return IgnoredTarget{};
  std::size_t start = 0;
  while (start <= before.size()) {
    const auto end = before.find_first_of("/\\", start);
    const std::string_view segment = before.substr(start, end == std::string_view::npos ? end : end - start);
    // A browser resolves such segments itself, so "/blob/c1/../x" would become "/blob/x" and lose
    // the commit. Even "a/../b", which stays inside the folder, is ignored. Backslashes split too,
    // because browsers read them as slashes in web addresses.
    if (is_dot_dot(segment)) return IgnoredTarget{};
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return RelativeTarget{std::string(path), d.starts_with('/')};
}

std::string render_readme_html(std::string_view markdown, const ReadmeContext& context) {
  const auto& loaded = markdown::cmark_library();
  if (!loaded) {
    logging::error("plivor_core::store", "cannot render a README", {{"error", loaded.error()}});
    // If the library cannot be loaded, the caller gets an empty string and the cause goes to the
    // log.
    return {};
  }
  const CmarkApi& api = *loaded;
  auto free_parser = [&api](cmark_parser* p) { api.cmark_parser_free(p); };
  std::unique_ptr<cmark_parser, decltype(free_parser)> parser(markdown::new_gfm_parser(api), free_parser);
  api.cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  // The finished tree belongs to the caller and not to the parser, hence the separate free once
  // the Writer is done.
  cmark_node* root = api.cmark_parser_finish(parser.get());
  std::string html;
  html.reserve(markdown.size() * 2);
  Writer(api, context, html).write(root);
  api.cmark_node_free(root);

  std::string out;
  out.reserve(html.size());
  std::size_t at = 0;
  // Copies up to and including each "<img ", adds the attributes and resumes behind it, so <img
  // src="a" becomes <img loading="lazy" ... src="a". The final append takes the rest, or the whole
  // text when there are no images.
  for (std::size_t found; (found = html.find("<img ", at)) != std::string::npos; at = found + 5) {
    out.append(html, at, found + 5 - at);
    out += image_attributes;
  }
  out.append(html, at, std::string::npos);
  return out;
}

}  // namespace plivor::store
