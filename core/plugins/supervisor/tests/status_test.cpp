// The plugin event broadcast with its UI cache, the status tracker, the status waiter and the
// registry snapshot joined with the statuses.
#include "core/plugins/supervisor/status.hpp"

#include <gtest/gtest.h>

#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

using Status = PluginStatus;

// Leaves the fields not set here at their defaults. The tests below vary `target`, which decides
// whether the cache keeps an item.
PluginEvent ui(const std::string& plugin, const std::string& tile, const std::string& target, const std::string& html) {
  plugin_event::Ui event;
  event.plugin_id = plugin;
  event.tile_id = tile;
  event.target = target;
  event.html = html;
  return event;
}

// A descriptor with only its id and tile ids filled in. The tile ids are what the cache goes by
// when it drops items of tiles no longer declared.
PluginEvent added(const std::string& plugin, std::vector<std::string> tiles) {
  PluginDescriptor descriptor;
  descriptor.plugin_id = plugin;
  for (auto& t : tiles) {
    PluginTileDef tile;
    tile.id = t;
    descriptor.tiles.push_back(tile);
  }
  return plugin_event::Added{descriptor};
}

PluginEvent status(const std::string& plugin, Status s, std::optional<std::string> error = std::nullopt) {
  return plugin_event::Status{plugin, s, std::move(error)};
}

// One "plugin/tile/target=html" line per cached item, in the order the snapshot gives them. The
// checks compare whole lists, so they fix the order too: clock/date comes before clock/time
// although it was published later.
std::vector<std::string> cached(const PluginEventPublisher& events) {
  std::vector<std::string> out;
  for (const auto& item : events.ui_snapshot())
    out.push_back(item.plugin_id + "/" + item.tile_id + "/" + item.target + "=" + item.html);
  return out;
}

TEST(PluginEvents, TheUiCacheKeepsTheLastItemOfEveryDeclaredTileButNoPopups) {
  auto events = PluginEventPublisher::create();  // no subscriber: the cache changes all the same
  events.publish(ui("clock", "time", "tile", "1"));
  // Same plugin, tile and target as the line before, so "2" replaces "1"; the flyout below has
  // another target and gets its own entry.
  events.publish(ui("clock", "time", "tile", "2"));
  events.publish(ui("clock", "time", "flyout", "f"));
  events.publish(ui("clock", "time", "popup", "p"));
  events.publish(ui("clock", "date", "hover", "h"));
  // The id begins with "clock", so this item shows that Added and Removed for clock match the
  // whole id and not a prefix.
  events.publish(ui("clockwork", "x", "tile", "w"));
  events.publish(status("clock", Status::running));
  EXPECT_EQ(cached(events), (std::vector<std::string>{"clock/date/hover=h", "clock/time/flyout=f", "clock/time/tile=2",
                                                      "clockwork/x/tile=w"}));
  // Only "time" is declared now: the item of "date" goes, while both targets of "time" stay with
  // the html they had.
  events.publish(added("clock", {"time"}));
  EXPECT_EQ(cached(events), (std::vector<std::string>{"clock/time/flyout=f", "clock/time/tile=2", "clockwork/x/tile=w"}));
  events.publish(plugin_event::Removed{"clock"});
  EXPECT_EQ(cached(events), (std::vector<std::string>{"clockwork/x/tile=w"}));
  // An empty tile list declares nothing, so it empties the plugin's cache just as a removal does.
  events.publish(added("clockwork", {}));
  EXPECT_TRUE(cached(events).empty());

  // A snapshot and its receiver see a change once: in the copy or on the receiver.
  events.publish(ui("a", "t", "tile", "before"));
  // Copy and subscription come from one call. Two separate calls would leave a gap in which an
  // event could be missed or seen twice.
  auto [items, receiver] = events.subscribe_with_ui_snapshot();
  events.publish(ui("a", "t", "tile", "after"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].html, "before");
  auto next = receiver.try_recv();
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<plugin_event::Ui>(*next).html, "after");
  // Nothing more is queued: "before" was in the copy and must not arrive here as well.
  EXPECT_FALSE(receiver.try_recv());

  // Listed in the order of the enum's values 0 to 4, because the loop casts the index to a status.
  const std::vector<std::string> names{"starting", "running", "failed", "stopped", "deactivated"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(json::enum_name(static_cast<Status>(i)), names[i]);
}

TEST(PluginEvents, AReceiverMoreThan64EventsBehindLosesTheOldest) {
  // Exactly full, one over and six over. With 70 published, the receiver has missed p0 to p5 and
  // the oldest event left is p6.
  for (const std::size_t published : {64u, 65u, 70u}) {
    auto events = PluginEventPublisher::create();
    auto receiver = events.subscribe();
    for (std::size_t i = 0; i < published; ++i) events.publish(status("p" + std::to_string(i), Status::running));
    auto first = receiver.try_recv();
    if (published <= plugin_event_capacity) {
      ASSERT_TRUE(first);
      EXPECT_EQ(std::get<plugin_event::Status>(*first).plugin_id, "p0");
    } else {
      // The loss is reported once, in place of an event; the next call goes on with the oldest
      // event still held.
      ASSERT_FALSE(first);
      EXPECT_EQ(std::get<runtime::Lagged>(first.error()).missed, published - plugin_event_capacity);
      auto oldest = receiver.try_recv();
      ASSERT_TRUE(oldest);
      EXPECT_EQ(std::get<plugin_event::Status>(*oldest).plugin_id, "p" + std::to_string(published - 64));
    }
  }
}

TEST(StatusTracker, KeepsTheLastStatusOfEveryIdUntilItIsRemoved) {
  runtime::Runtime rt({1, 1});
  auto events = PluginEventPublisher::create();
  auto table = std::make_shared<StatusTable>();
  // The subscription is made here, before the first publish, so the events below wait for the task
  // even if it has not run yet.
  auto task = rt.spawn(track_plugin_status(events.subscribe(), table));
  // Copies the record under the table's mutex, as the tracker task writes the same map from a
  // runtime thread. An id without a record gives nullopt.
  auto record = [&](const std::string& id) -> std::optional<StatusRecord> {
    std::lock_guard lock(table->mutex);
    auto it = table->records.find(id);
    if (it == table->records.end()) return std::nullopt;
    return it->second;
  };
  events.publish(status("a", Status::starting));
  events.publish(status("a", Status::running));
  events.publish(status("b", Status::failed, "broken"));
  events.publish(ui("c", "t", "tile", "x"));
  events.publish(added("c", {"t"}));
  events.publish(status("z", Status::running));  // marks that what came before was taken
  // Events are taken in publication order, so once z has a record all earlier ones were handled.
  // Without this wait the missing record of c would prove nothing.
  ASSERT_TRUE(eventually([&] { return record("z").has_value(); }));
  EXPECT_EQ(record("a")->status, Status::running);
  EXPECT_EQ(record("b")->error, "broken");
  EXPECT_FALSE(record("c"));

  // A new status replaces the whole record: the error "broken" must not outlive the failed state
  // it came with.
  events.publish(status("b", Status::starting));
  events.publish(plugin_event::Removed{"a"});
  events.publish(status("y", Status::running));
  ASSERT_TRUE(eventually([&] { return record("y").has_value(); }));
  EXPECT_EQ(record("b")->status, Status::starting);
  EXPECT_FALSE(record("b")->error);
  EXPECT_FALSE(record("a"));
  // Removal does not bar an id; its next status makes a new record.
  events.publish(status("a", Status::stopped));
  ASSERT_TRUE(eventually([&] { return record("a") && record("a")->status == Status::stopped; }));
  // The publisher is still alive, so the tracker would go on waiting for events; the abort ends
  // it. Whatever wait() throws for the aborted task is of no interest here.
  task.abort();
  try {
    task.wait();
  } catch (...) {
  }
}

TEST(StatusWaiter, SettlesOnRunningFailedDeactivatedOrRemovalAndOtherwiseAtItsDeadline) {
  runtime::Runtime rt({1, 1});
  // `events` are published after the waiter is made and before its task runs; `known` is the
  // status the caller already had. A known deactivated settles without any event, but a known
  // running does not: the restart case has to pass through stopped and starting first. Removal
  // settles as stopped, and an unsettled wait gives back `known`.
  const struct {
    std::string name;
    std::vector<PluginEvent> events;
    Status known;
    StatusOutcome expected;
  } cases[] = {
      {"a restart", {status("p", Status::stopped), status("p", Status::starting), status("p", Status::running)},
       Status::running, {Status::running, std::nullopt, true}},
      {"a failed start", {status("p", Status::failed, "no entry")}, Status::starting, {Status::failed, "no entry", true}},
      {"found deactivated", {status("p", Status::deactivated)}, Status::starting, {Status::deactivated, std::nullopt, true}},
      {"known deactivated", {}, Status::deactivated, {Status::deactivated, std::nullopt, true}},
      {"removed", {status("p", Status::starting), plugin_event::Removed{"p"}}, Status::running,
       {Status::stopped, std::nullopt, true}},
      {"others only", {status("q", Status::running), ui("p", "t", "tile", "x"), added("p", {"t"}), plugin_event::Removed{"q"}},
       Status::starting, {Status::starting, std::nullopt, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = PluginEventPublisher::create();
    runtime::ManualClock clock;
    // Made before the events are published, since a waiter sees only what comes after its
    // creation.
    StatusWaiter waiter(events, "p");
    for (const auto& e : c.events) events.publish(e);
    auto wait = rt.spawn(await_plugin_status(std::move(waiter), std::chrono::seconds(5), c.known, clock));
    // The settled cases end with the manual clock standing still, which shows that they do not
    // need the deadline. Here the task has to be asleep before the clock moves; otherwise its five
    // seconds could be counted from the advanced time and never pass.
    if (!c.expected.settled) {
      wait_until_sleeping(clock);
      clock.advance(std::chrono::seconds(5));
    }
    EXPECT_EQ(wait.wait(), c.expected);
  }

  // A waiter made after the settling event does not see it.
  auto events = PluginEventPublisher::create();
  events.publish(status("p", Status::running));
  runtime::ManualClock clock;
  // The subscription begins after running was published, so the outcome is the known starting,
  // unsettled, once the second is over.
  auto late = rt.spawn(await_plugin_status(StatusWaiter(events, "p"), std::chrono::seconds(1), Status::starting, clock));
  wait_until_sleeping(clock);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(late.wait(), (StatusOutcome{Status::starting, std::nullopt, false}));
}

TEST_F(SupervisorTest, TheRegistrySnapshotJoinsRegisteredAndDeactivatedPluginsWithTheirStatus) {
  add_plugin("clock", "clock");
  // Folder and id differ on purpose: the snapshot has to report the id from the manifest and the
  // folder from the disk.
  add_plugin("b-folder", "sleepy");
  // Written before start(), so that the supervisor finds sleepy deactivated from the beginning.
  write_config({{"pluginsDeactivated", {"sleepy"}}});
  start();
  // Statuses reach the table through the tracker task, so both must have arrived before the
  // snapshot is taken.
  ASSERT_TRUE(status_is("clock", PluginStatus::running));
  ASSERT_TRUE(status_is("sleepy", PluginStatus::deactivated));
  auto snapshot = supervisor().known_plugins();
  std::vector<std::string> seen;
  for (const auto& s : snapshot)
    seen.push_back(s.id + " " + std::string(json::enum_name(s.status)) + " " +
                   (s.folder ? s.folder->filename().string() : "-"));
  // sleepy comes second although "b-folder" sorts before "clock", so the order does not follow the
  // folder names.
  EXPECT_EQ(seen, (std::vector<std::string>{"clock running clock", "sleepy deactivated b-folder"}));
}

}  // namespace
}  // namespace plivor::plugins::testing
