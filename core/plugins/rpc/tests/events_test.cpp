/*
 * Checks where emit_event delivers: to the program log while no sink is set, to the sink alone
 * once there is one. The sink is process-wide state, so the test clears it before the first event
 * and again after its own.
 */
#include "core/plugins/rpc/events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/logging/capture.hpp"

namespace plivor::plugins {
namespace {

using nlohmann::json;

TEST(Events, WithoutSinkGoToTheProgramLog) {
  logging::ScopedCapture capture;
  set_event_sink(nullptr);
  emit_event(EventLevel::warn, rpc_target, "dropped a line",
             json{{"plugin", "demo"}, {"bytes", 12}, {"ok", false}, {"ratio", 0.5}, {"extra", {{"a", 1}}}});
  emit_event(EventLevel::debug, handlers_target, "plain");
  auto hits = capture.find(rpc_target, "dropped a line");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].level, logging::Level::warn);
  // Scalars keep their JSON type, while the nested object arrives as a string holding its JSON.
  // Keys come out sorted, as nlohmann::json stores them.
  EXPECT_EQ(hits[0].fields.dump(), R"({"bytes":12,"extra":"{\"a\":1}","ok":false,"plugin":"demo","ratio":0.5})");
  auto plain = capture.find(handlers_target, "plain");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].level, logging::Level::debug);

  // A sink takes the events instead of the log.
  std::vector<std::string> seen;
  // The sink refers to the local `seen`, so it must be unset before the test returns.
  set_event_sink([&](EventLevel, std::string_view, std::string_view message, const json&) { seen.emplace_back(message); });
  capture.clear();
  emit_event(EventLevel::warn, rpc_target, "to the sink");
  set_event_sink(nullptr);
  EXPECT_EQ(seen, std::vector<std::string>{"to the sink"});
  EXPECT_TRUE(capture.events().empty());
}

}  // namespace
}  // namespace plivor::plugins
