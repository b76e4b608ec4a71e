#include "core/plugins/rpc/output_backlog.hpp"

#include <gtest/gtest.h>

namespace plivor::plugins {
namespace {

using nlohmann::json;

output::Notification render(const std::string& tile, const std::string& target, const std::string& html) {
  return {"ui.render", json{{"tileId", tile}, {"target", target}, {"html", html}}};
}

std::string html_of(const PluginOutput& item) {
  return std::get<output::Notification>(item).params["html"].get<std::string>();
}

TEST(OutputBacklog, PastItsBoundOnlyTheNewestRenderOfATileAndTheEndAreKept) {
  OutputBacklog kept;
  kept.push(render("clock", "tile", "first"));
  for (std::size_t i = 1; i < backlog_max_items; ++i) kept.push(output::StdoutLine{"line " + std::to_string(i)});
  ASSERT_EQ(kept.size(), backlog_max_items);

  kept.push(output::Notification{"log", json{{"message", "x"}}});  // dropped
  kept.push(output::StdoutLine{"late"});                           // dropped
  kept.push(output::Request{"settings.get", json::object(), json(1)});  // dropped: no room
  kept.push(render("clock", "flyout", "no room"));                 // dropped: no render of this target kept
  kept.push(render("clock", "tile", "second"));                    // takes the first one's place
  kept.push(render("clock", "tile", "third"));
  kept.push(output::StdoutClosed{});                               // never dropped
  EXPECT_EQ(kept.take_dropped(), 6u);
  EXPECT_EQ(kept.take_dropped(), 0u);
  EXPECT_EQ(kept.size(), backlog_max_items + 1);
  EXPECT_EQ(html_of(kept.pop_front()), "third");
  for (std::size_t i = 1; i < backlog_max_items; ++i) kept.pop_front();
  EXPECT_TRUE(std::holds_alternative<output::StdoutClosed>(kept.pop_front()));
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(kept.bytes(), 0u);

  // Below the bound a render is kept like any item, and a later one is kept beside it.
  kept.push(render("clock", "tile", "a"));
  kept.push(render("clock", "tile", "b"));
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.take_dropped(), 0u);
}

TEST(OutputBacklog, HoldsAtMostEightMebibytes) {
  OutputBacklog kept;
  const std::string line(1 << 20, 'x');  // the largest line a plugin can send
  for (int i = 0; i < 16; ++i) kept.push(output::StdoutLine{line});
  EXPECT_LE(kept.bytes(), backlog_max_bytes);
  EXPECT_EQ(kept.size(), 7u);  // each line costs a little more than 1 MiB
  EXPECT_EQ(kept.take_dropped(), 9u);
  // A larger render does not grow it past the bound either.
  OutputBacklog renders;
  renders.push(render("t", "tile", "small"));
  for (int i = 0; i < 7; ++i) renders.push(output::StdoutLine{line});
  renders.push(render("t", "tile", line));
  EXPECT_LE(renders.bytes(), backlog_max_bytes);
  EXPECT_EQ(html_of(renders.pop_front()), "small");
}

}  // namespace
}  // namespace plivor::plugins
