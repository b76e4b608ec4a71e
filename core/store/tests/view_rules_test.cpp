/*
 * Checks three small rules of the store's view, each with a table of inputs and expected results:
 * when a listed version counts as an update, whether the application is new enough for an entry,
 * and which image addresses are accepted. They are plain function calls that need no client,
 * catalog or network.
 */
#include "core/store/view_rules.hpp"

#include <gtest/gtest.h>

namespace plivor::store {
namespace {

// Pre-release numbers compare as numbers, so alpha.2 is older than alpha.10. Build metadata has no
// precedence: 1.2.3+a and 1.2.3+b are equal in rank but differ in text, so even changed content is
// no update. Text that is not SemVer can only match itself: "1.0" with new content is an update,
// v1.0.0 to v1.1.0 is not.
TEST(UpdateView, NewerByPrecedenceOrSameTextWithOtherContent) {
  const struct {
    std::string installed, listed, installed_content, listed_content;
    std::optional<bool> content_changed;  // none: no update
  } cases[] = {
      {"1.2.3", "1.2.4", "a", "a", false},
      {"1.2.4", "1.2.3", "a", "b", std::nullopt},
      {"1.2.3-beta", "1.2.3", "a", "a", false},
      {"1.2.3", "1.2.3-beta", "a", "b", std::nullopt},
      {"1.2.3-alpha.2", "1.2.3-alpha.10", "a", "a", false},
      {"1.2.3-alpha", "1.2.3-alpha.1", "a", "a", false},
      {"1.2.3-1", "1.2.3-alpha", "a", "a", false},
      {"1.2.3+a", "1.2.3+b", "a", "b", std::nullopt},
      {"1.2.0", "1.10.0", "a", "a", false},
      {"1.2.3", "1.2.3", "a", "a", std::nullopt},
      {"1.2.3", "1.2.3", "a", "A", true},
      {" 1.2.3", "1.2.4", "a", "a", false},
      {" 1.2.3", "1.2.3", "a", "b", std::nullopt},
      {"v1.0.0", "v1.1.0", "a", "b", std::nullopt},
      {"1.0", "1.0", "a", "b", true},
      {"01.2.3", "1.2.4", "a", "a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed + " -> " + c.listed);
    const auto view = compute_update_view(c.installed, c.listed, c.installed_content, c.listed_content);
    // ASSERT guarantees that both sides agree, so past the next line the view and the expected
    // flag both hold a value.
    ASSERT_EQ(view.has_value(), c.content_changed.has_value());
    if (!view) continue;
    // The versions are reported as given: " 1.2.3" keeps its leading space although the comparison
    // ignored it.
    EXPECT_EQ(view->from_version, c.installed);
    EXPECT_EQ(view->to_version, c.listed);
    EXPECT_EQ(view->content_changed, *c.content_changed);
  }
}

// A pre-release ranks below its release, so 1.5.0 satisfies 1.5.0-rc.1 but not 1.5.1-rc.1. No
// minimum is satisfied; one that is not SemVer, like "1.5", is not.
TEST(MinVersion, TrimmedSemVerAtOrBelowTheApplication) {
  const auto app = *semver::SemVer::parse("1.5.0");
  const struct {
    std::optional<std::string> minimum;
    bool satisfied;
  } cases[] = {{std::nullopt, true}, {"1.5.0", true}, {"1.5.1-rc.1", false}, {"1.5", false},
               {" 1.4.0 ", true},    {"1.5.0-rc.1", true}, {"2.0.0", false}};
  for (const auto& c : cases) EXPECT_EQ(min_version_satisfied(app, c.minimum), c.satisfied) << c.minimum.value_or("none");
}

// Port 443 is the default for https and counts as no port. The bare githubusercontent.com is
// refused, and the "evil" row shows that the suffix has to start at a dot.
TEST(GithubImageUrl, HttpsOnGithubHostsWithoutUserOrPort) {
  const struct {
    std::string_view url;
    bool accepted;
  } cases[] = {
      {"https://github.com/o/r/raw/main/icon.png", true},
      {"https://raw.githubusercontent.com/o/r/c/icon.png", true},
      {"https://user-images.githubusercontent.com/1/x.png", true},
      {"https://User-Images.GitHubUserContent.com/1/x.png", true},
      {"https://github.com:443/x.png", true},
      {"https://github.com:8443/x.png", false},
      {"https://me@github.com/x.png", false},
      {"http://github.com/x.png", false},
      {"https://githubusercontent.com/x.png", false},
      {"https://evilgithubusercontent.com/x.png", false},
      {"https://example.com/x.png", false},
      {"icon.png", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_github_image_url(c.url), c.accepted) << c.url;
}

}  // namespace
}  // namespace plivor::store
