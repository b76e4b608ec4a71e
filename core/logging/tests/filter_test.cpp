/*
 * Checks how filter text becomes directives and how these decide which events pass. The decision
 * table goes through from_env_value, which takes null for an unset variable and falls back to the
 * defaults on malformed text. The other tests go through parse, which gives no value for such
 * text, and look at the directive count and the most verbose level of the result.
 */
#include "core/logging/filter.hpp"

#include <gtest/gtest.h>

namespace plivor::logging {
namespace {

TEST(Filter, DecidesByMostSpecificDirective) {
  const char* absent = nullptr;
  const struct {
    const char* env;  // PLIVOR_LOG value; absent = unset
    Level level;
    const char* target;
    bool passes;
  } cases[] = {
      {absent, Level::info, "plivor", true},
      {absent, Level::debug, "plivor_core::config", false},
      {absent, Level::warn, "plivor_core::mcp::protocol::transport", true},
      {absent, Level::info, "plivor_core::mcp::protocol", false},
      {absent, Level::info, "plivor_core::mcp::guide_tools", true},
      {"debug", Level::debug, "plivor_core::mcp::protocol", true},
      {"debug", Level::trace, "plivor", false},
      {"", Level::error, "plivor", false},
      {"info,plivor_core::mcp=bogus", Level::info, "plivor", true},
      {"info,plivor_core::mcp=bogus", Level::info, "plivor_core::mcp::protocol", false},
      {"debug,nonsense", Level::debug, "plivor", false},
      {"warn,plivor_core=debug,plivor_core::config=error", Level::debug, "plivor_core::i18n", true},
      {"warn,plivor_core=debug,plivor_core::config=error", Level::warn, "plivor_core::config::watcher", false},
      {"warn,plivor_core=debug,plivor_core::config=error", Level::info, "plivor::tray", false},
      {"plivor::tray=TRACE", Level::trace, "plivor::tray", true},
      {"plivor::tray=TRACE", Level::error, "plivor", false},
      {"info, plivor=off", Level::error, "plivor::tray", false},
      {"debug,pl\xffvor=debug", Level::debug, "plivor", false},
      {"debug,pl\xffvor=debug", Level::info, "plivor", true},
  };
  // The longest matching target decides: with plivor_core::config=error present, a warn from
  // plivor_core::config::watcher is dropped although plivor_core=debug would pass it. One
  // malformed directive voids the whole text, so "debug,nonsense" drops a debug event for plivor
  // just as the defaults do.
  for (const auto& c : cases) {
    const Filter f = Filter::from_env_value(c.env);
    EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
        << (c.env ? c.env : "<unset>") << " " << level_name(c.level) << " " << c.target;
  }
}

TEST(Filter, ParseIsAllOrNothing) {
  const struct {
    const char* text;
    bool ok;
    std::size_t directives;
  } cases[] = {
      {"", true, 0},          {"info", true, 1},         {"a::b=warn,off", true, 2},
      {" debug , x=info ,", true, 2}, {"verbose", false, 0}, {"x=", false, 0},
      {"=info", false, 0},    {"x y=info", false, 0},    {"info,x=loud", false, 0},
  };
  for (const auto& c : cases) {
    const auto f = Filter::parse(c.text);
    EXPECT_EQ(f.has_value(), c.ok) << c.text;
    // The count is compared only for text that parsed. Spaces and a trailing comma add nothing: "
    // debug , x=info ," gives two directives.
    if (f) {
      EXPECT_EQ(f->directives().size(), c.directives) << c.text;
    }
  }
}

TEST(Filter, MostVerboseLevel) {
  EXPECT_EQ(Filter::defaults().most_verbose(), Level::info);
  // A level set for a single target counts too, so a caller that limits by this value loses no
  // event the filter would pass.
  EXPECT_EQ(Filter::parse("warn,a=trace")->most_verbose(), Level::trace);
  EXPECT_EQ(Filter::parse("off")->most_verbose(), std::nullopt);
  EXPECT_EQ(Filter::parse("")->most_verbose(), std::nullopt);
}

}  // namespace
}  // namespace plivor::logging
