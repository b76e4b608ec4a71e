/*
 * Tests how the store commands report to the settings window: install progress, the overview call
 * and the reason a catalog is not fresh. The progress test replaces the senders in AppState with
 * lambdas, so what is sent can be recorded or made to fail. The overview test runs a real
 * dispatcher and holds the store's mutex to show which thread has to wait for it. The last test
 * calls the answer builder directly with a client and a view.
 */
#include "app/commands/store_install_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/commands/app_state.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/store_commands.hpp"
#include "core/json/typed_write.hpp"
#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "core/store/tests/store_fixture.hpp"
#include "core/text/url/url.hpp"

namespace plivor::app::commands {
namespace {

// One emit_to call, copied into owned strings because the string views are only sure to be valid
// during the call.
struct Sent {
  std::string label;
  std::string event;
  std::string payload;
};

TEST(ZipInstallProgress, GoesToTheSettingsWindowOnlyAndAFailureToSendIsLoggedNotThrown) {
  logging::ScopedCapture capture;
  AppState state;
  std::vector<Sent> sent;
  bool broadcast = false;
  state.emit = [&](std::string_view, const nlohmann::ordered_json&) { broadcast = true; };
  state.emit_to = [&](std::string_view label, std::string_view event,
                      const nlohmann::ordered_json& payload) -> std::expected<void, std::string> {
    sent.push_back({std::string(label), std::string(event), json::to_compact(payload)});
    return {};
  };
  // A total of nullopt has to arrive as null, not be left out, and member order counts because the
  // payload is compared as compact text.
  emit_zip_install_progress(state, {store::ItemKind::plugin, "zipped", store::InstallPhase::starting, 0, std::nullopt});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "settings");
  EXPECT_EQ(sent[0].event, store_progress_event);
  EXPECT_EQ(sent[0].payload, R"({"kind":"plugin","id":"zipped","phase":"starting","received":0,"total":null})");
  EXPECT_FALSE(broadcast);
  EXPECT_TRUE(capture.find(plugin_import_log_target, "could not report ZIP install progress").empty());

  // No window to send to, a refusal, a sender that throws: each a warning, and the install goes on.
  const std::vector<std::function<std::expected<void, std::string>()>> failures{
      [] { return std::expected<void, std::string>(std::unexpected(std::string("no windows yet"))); },
      []() -> std::expected<void, std::string> { throw std::runtime_error("the host is gone"); },
  };
  // The failures run in a fixed order: an empty std::function, a returned error, a thrown
  // exception. warnings[0] therefore belongs to the empty sender, while the texts at 1 and 2 come
  // from the lambdas above.
  state.emit_to = nullptr;
  emit_zip_install_progress(state, {});
  for (const auto& failure : failures) {
    state.emit_to = [&](std::string_view, std::string_view, const nlohmann::ordered_json&) { return failure(); };
    emit_zip_install_progress(state, {});
  }
  const auto warnings = capture.find(plugin_import_log_target, "could not report ZIP install progress");
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[1].fields.value("error", ""), "no windows yet");
  EXPECT_EQ(warnings[2].fields.value("error", ""), "the host is gone");
}

// The settings page asks for the overview as it opens and at every store change; the window's
// thread that delivers the call never waits for the folders to be read.
class StoreOverviewCommand : public store::testing::StoreFixture {};

TEST_F(StoreOverviewCommand, NeverHoldsTheDeliveringThread) {
  auto app = std::make_shared<AppState>();
  app->data_dir = data();
  app->store = open();
  host::StateRegistry registry;
  registry.manage(app);
  host::CommandDispatcher legacy;
  Dispatcher dispatcher({&legacy, runtime_.executor(), {}, nullptr, &runtime_});
  bind_store_commands(dispatcher);

  // Both promises are declared before the thread, whose lambda refers to them, so they outlive it.
  std::promise<CommandResult> answer;
  std::promise<void> delivered;
  // Declared outside the block so that the join comes after the lock is released; joining while it
  // is held could hang if the call waited for the mutex.
  std::thread window;
  {
    // Held as a refresh holds it: the overview cannot finish until it is let go.
    std::unique_lock held(app->store->state_mutex);
    window = std::thread([&] {
      host::Invocation call{"store_overview", "settings", nlohmann::json::object(), false, &registry,
                            [&](CommandResult r) { answer.set_value(std::move(r)); }};
      EXPECT_TRUE(dispatcher.invoke(call));
      delivered.set_value();
    });
    // If the overview ran on the delivering thread, it would block on the mutex and this wait
    // would time out. EXPECT lets the test go on to release the lock and join; leaving early with
    // ASSERT would destroy a joinable thread, which ends the process.
    EXPECT_EQ(delivered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the delivering thread waited for the overview";
  }
  window.join();
  auto result = answer.get_future().get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["catalogState"], "unavailable");
}

// The endpoint counts as well as the last problem: with "offline" recorded, the placeholder host
// gives "notConfigured" while store.test gives "offline". Unavailable with no recorded problem
// gives "notChecked", and fresh gives null.
TEST(StoreOverviewAnswer, SaysWhyTheCatalogIsNotFresh) {
  const struct {
    std::string name;
    std::string endpoint;
    store::CatalogState state;
    std::optional<std::string> problem;  // the last refresh's
    nlohmann::ordered_json expected;
  } cases[] = {
      {"fresh", "https://store.test/", store::CatalogState::fresh, std::nullopt, nullptr},
      {"before the first refresh", "https://store.test/", store::CatalogState::unavailable, std::nullopt, "notChecked"},
      {"the build's placeholder address", "https://store.plivor.invalid/", store::CatalogState::unavailable, "offline",
       "notConfigured"},
      {"a refused signature", "https://store.test/", store::CatalogState::stale, "signature", "signature"},
      {"offline", "https://store.test/", store::CatalogState::unavailable, "offline", "offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store::StoreClient client;
    client.endpoint = text::parse_url(c.endpoint).value();
    client.state.last_problem = c.problem;
    store::StoreOverview view;
    view.catalog_state = c.state;
    const auto answer = store_overview_answer(client, view);
    EXPECT_EQ(answer["catalogProblem"], c.expected);
    EXPECT_EQ(answer["catalogState"], json::to_ordered(view)["catalogState"]) << "the view's own members stay";
  }
}

}  // namespace
}  // namespace plivor::app::commands
