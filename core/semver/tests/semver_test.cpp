/*
 * Checks parsing, error messages and ordering of SemVer through its public members. The helper v()
 * turns text that must be valid into a value, so the parsing and ordering tests read as plain
 * comparisons. The error test calls SemVer::parse itself, because it needs the message.
 */
#include "core/semver/semver.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace plivor::semver {
namespace {

// A failed parse is recorded but does not stop the test: the caller goes on with 0.0.0, so further
// failures may follow from the first one.
SemVer v(std::string_view text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesEveryPartAndWritesItBack) {
  const SemVer full = v("2.10.3-rc.1.x-y+build.007.Z");
  EXPECT_EQ(full.major, 2u);
  EXPECT_EQ(full.minor, 10u);
  EXPECT_EQ(full.patch, 3u);
  EXPECT_EQ(full.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(full.build, (std::vector<std::string>{"build", "007", "Z"}));
  // The round trip covers the largest 64-bit number and a build identifier with leading zeros,
  // both of which must come back unchanged.
  for (auto text : {"0.0.0", "1.5.0", "1.0.0-0", "1.0.0+x", "18446744073709551615.0.0", "2.10.3-rc.1.x-y+build.007.Z"})
    EXPECT_EQ(v(text).to_string(), text);
  EXPECT_FALSE(v("1.0.0").is_pre_release());
  EXPECT_TRUE(v("1.0.0-a").is_pre_release());
}

TEST(SemVer, SaysWhyATextIsNoVersion) {
  // Whole messages are compared, so a change of wording in the parser must be made here too.
  // Several rows also fix which error wins: "a.b.c" has three bad numbers and reports the first.
  const std::pair<const char*, const char*> cases[] = {
      {"", "the version is empty"},
      {"1", "the minor version is missing"},
      {"1.5", "the patch version is missing"},
      {"1..0", "the minor version is missing"},
      {"1.5.", "the patch version is missing"},
      {"1.5.0.1", "there are more than three numbers before the pre-release and build parts"},
      {"01.5.0", "the major version \"01\" has a leading zero"},
      {"1.05.0", "the minor version \"05\" has a leading zero"},
      {"a.b.c", "the major version \"a\" is not a number"},
      {"v1.0.0", "the major version \"v1\" is not a number"},
      {" 1.0.0", "the major version \" 1\" is not a number"},
      {"1.0.0 ", "the patch version \"0 \" is not a number"},
      {"18446744073709551616.0.0", "the major version \"18446744073709551616\" is too large"},
      {"1.0.0-", "a pre-release identifier is empty"},
      {"1.0.0-a..b", "a pre-release identifier is empty"},
      {"1.0.0-01", "the pre-release identifier \"01\" has a leading zero"},
      {"1.0.0-a_b", "the pre-release identifier \"a_b\" holds a character other than 0-9, A-Z, a-z and \"-\""},
      {"1.0.0+", "a build identifier is empty"},
      {"1.0.0+a+b", "the build identifier \"a+b\" holds a character other than 0-9, A-Z, a-z and \"-\""},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = SemVer::parse(text);
    // Must be an ASSERT: error() may not be called on a result that holds a value.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
  EXPECT_TRUE(SemVer::parse("1.0.0-0a"));  // alphanumeric: leading zero allowed
  EXPECT_TRUE(SemVer::parse("1.0.0+01"));  // build: leading zero allowed
}

TEST(SemVer, OrdersByPrecedence) {
  // SemVer 2.0's own example chain, then the numbers compared as numbers.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.5.0", "1.5.1", "1.10.0", "2.0.0-0",
                             "2.0.0", "10.0.0"};
  // Compares each of the 15 texts with each one, itself included, so 225 pairs check less, equal
  // and greater against the order of the indexes.
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j)
      EXPECT_EQ(v(ascending[i]) <=> v(ascending[j]), i <=> j) << ascending[i] << " vs " << ascending[j];
  // As text "10" would come before "2"; this holds only if digits are compared as numbers.
  EXPECT_LT(v("1.0.0-2"), v("1.0.0-10"));
  // The number is too large for 64 bits, so it can be ordered only without converting it.
  EXPECT_LT(v("1.0.0-99999999999999999999999"), v("1.0.0-a"));  // numeric before alphanumeric
  EXPECT_LT(v("1.0.0-A"), v("1.0.0-a"));                        // ASCII order
  EXPECT_LT(v("1.0.0-a"), v("1.0.0-a.0"));
}

TEST(SemVer, IgnoresBuildInPrecedence) {
  EXPECT_EQ(v("1.0.0+a"), v("1.0.0+b"));
  EXPECT_EQ(v("1.0.0+a"), v("1.0.0"));
  EXPECT_EQ(v("1.0.0-rc.1+x"), v("1.0.0-rc.1"));
  EXPECT_NE(v("1.0.0-rc.1"), v("1.0.0"));
  // The build texts would sort the other way round, so this fails if they are ever compared.
  EXPECT_LT(v("1.0.0-rc.1+zzz"), v("1.0.0+aaa"));
}

}  // namespace
}  // namespace plivor::semver
