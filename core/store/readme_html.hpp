// An item's README (Markdown, as its author published it) as the HTML the store shows: raw HTML
// left out, every surviving link absolute (relative ones into the item's repository at the
// listed commit), images only from GitHub's hosts and loaded lazily without a referrer. Parsed
// by cmark-gfm (loaded on first use), filtered and written by the writer here. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/store/view.hpp"
#include "core/text/url/url.hpp"

namespace plivor::store {

struct ReadmeContext {
  std::string repo_url;         // without trailing "/"
  std::string name_with_owner;  // without leading or trailing "/"
  std::string commit;
  std::string dir_prefix;       // the item's folder in its repository, "" or ending in "/"
};

ReadmeContext readme_context(const StoreEntry& entry);

struct AbsoluteTarget {
  text::Url url;
};
struct RelativeTarget {
  std::string path;  // without leading "/" and "./"; query and fragment kept
  bool rooted = false;
};
struct IgnoredTarget {};
using ReadmeTarget = std::variant<AbsoluteTarget, RelativeTarget, IgnoredTarget>;

ReadmeTarget classify_readme_target(std::string_view destination);

// Never fails; without the Markdown library it answers the empty text (logged).
std::string render_readme_html(std::string_view markdown, const ReadmeContext& context);

}  // namespace plivor::store
