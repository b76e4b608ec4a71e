/*
 * Checks the autostart record: its status, the requests that read, set or toggle the registration,
 * and the commands that expose it. A first start calls the marker callback and registers only if
 * the marker was not yet set; later requests go through the same record, which reads the backend
 * back before it answers. Results reach the outside in three ways, as the returned status, as a
 * JSON payload to the emitter and as log records. An in-memory backend and counting callbacks let
 * each test fail one step and see which of the others still ran.
 */
#include "app/platform/autostart.hpp"
#include "app/platform/autostart_commands.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "core/config/config_store.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::app::platform::autostart {
namespace {

constexpr std::string_view failure_message =
    "autostart operation failed; retry in Settings > System or check your operating system's login settings";

// A registration in memory; every call is counted and any of them can be made to fail.
struct FakeBackend final : AutostartBackend {
  bool registered = false;
  bool refuse_change = false;  // set_registered succeeds but changes nothing
  std::deque<std::string> read_errors;  // next reads fail with these
  std::optional<std::string> write_error;
  int writes = 0;
  bool throw_on_read = false;

  std::expected<bool, std::string> is_registered() override {
    // The throw comes before the queued errors, and it stands for a crash in the worker, not for a
    // read that fails in the ordinary way.
    if (throw_on_read) throw std::runtime_error("boom");
    if (!read_errors.empty()) {
      std::string e = read_errors.front();
      read_errors.pop_front();
      return std::unexpected(e);
    }
    return registered;
  }
  std::expected<void, std::string> set_registered(bool enabled) override {
    ++writes;
    if (write_error) return std::unexpected(*write_error);
    // A refused change still returns success, so a caller can notice it only by reading the
    // registration again.
    if (!refuse_change) registered = enabled;
    return {};
  }
};

// Holds everything that outlives a single start. Calling start() twice on one Harness therefore
// acts like two launches on the same machine, with registration and marker kept. The callbacks
// capture this, so the Harness has to outlive the records it makes.
struct Harness {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  bool marker = false;
  int marks = 0;
  std::optional<std::string> mark_error;
  std::vector<std::string> emitted;
  std::optional<std::string> emit_error;

  MarkInitialized mark() {
    return [this]() -> std::expected<bool, std::string> {
      ++marks;
      if (mark_error) return std::unexpected(*mark_error);
      // Answers true only for the call that sets the marker, which is how a first start is told
      // from a later one.
      return !std::exchange(marker, true);
    };
  }
  EmitChanged emit() {
    return [this](std::string_view payload) -> std::expected<void, std::string> {
      // The payload is stored before the error is returned, so emitted counts attempts, including
      // refused ones.
      emitted.emplace_back(payload);
      if (emit_error) return std::unexpected(*emit_error);
      return {};
    };
  }
  std::shared_ptr<Autostart> start() { return Autostart::first_start(backend, mark(), emit()); }
};

TEST(AutostartStatus, JsonFormsRoundTrip) {
  // A failed status keeps the registered key and writes null when the value is unknown; an
  // unavailable one leaves the key out. Parsing also accepts white space around the object.
  const std::pair<AutostartStatus, const char*> forms[] = {
      {{State::ready, true}, R"({"state":"ready","registered":true})"},
      {{State::ready, false}, R"({"state":"ready","registered":false})"},
      {{State::failed, true}, R"({"state":"failed","registered":true})"},
      {{State::failed, std::nullopt}, R"({"state":"failed","registered":null})"},
      {{State::unavailable, std::nullopt}, R"({"state":"unavailable"})"},
  };
  for (const auto& [status, text] : forms) {
    EXPECT_EQ(status_json(status), text);
    EXPECT_EQ(parse_status(std::string(" \n") + text + "\t"), status) << text;
  }
  // Ready needs a true or false value, so null and a missing key are both refused, as are trailing
  // text, an unknown state and a state that is not a string.
  for (const char* bad : {R"({"state":"ready","registered":true} x)", R"({"state":"ready","registered":null})",
                          R"({"state":"ready"})", R"({"state":"on","registered":true})", "null", "",
                          R"({"registered":true})", R"({"state":1})"}) {
    EXPECT_FALSE(parse_status(bad)) << bad;
  }
}

TEST(AutostartStatus, CheckItemTable) {
  struct Row {
    AutostartStatus status;
    bool enabled, checked;
  };
  const Row rows[] = {{{State::unavailable, std::nullopt}, false, false},
                      {{State::ready, true}, true, true},
                      {{State::ready, false}, true, false},
                      {{State::failed, true}, true, true},
                      {{State::failed, false}, true, false},
                      {{State::failed, std::nullopt}, false, false}};
  // The item is enabled when the registration's value is known, not when the state is ready:
  // failed with true stays enabled and checked, so the user can try again.
  for (const auto& row : rows) {
    const auto item = check_item_state(row.status);
    EXPECT_EQ(item.enabled, row.enabled) << status_json(row.status);
    EXPECT_EQ(item.checked, row.checked) << status_json(row.status);
  }
}

TEST(AutostartFirstStart, RegistersOnceAndEmitsNothing) {
  Harness h;
  auto record = h.start();
  EXPECT_TRUE(h.backend->registered);
  EXPECT_EQ(record->current_status(), (AutostartStatus{State::ready, true}));
  EXPECT_TRUE(h.emitted.empty());

  // The user switched it off; the next start leaves it off.
  h.backend->registered = false;
  // The marker is already set, so this start only reads. Registering again would override the
  // user's choice.
  auto again = h.start();
  EXPECT_FALSE(h.backend->registered);
  EXPECT_EQ(again->current_status(), (AutostartStatus{State::ready, false}));
}

// The marker is saved before anything is registered. When saving fails, the registration is left
// alone, since registering without a marker would repeat at the next launch. The status pairs the
// failure with the value that could still be read, here false.
TEST(AutostartFirstStart, FailuresStayVisibleUntilAConfirmedChange) {
  Harness h;
  h.mark_error = "could not save the autostart initialization marker: disk full";
  logging::ScopedCapture capture;
  auto record = h.start();
  EXPECT_EQ(h.backend->writes, 0);
  EXPECT_EQ(record->current_status(), (AutostartStatus{State::failed, false}));
  auto hits = capture.find(std::string(log_target), failure_message);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].field("operation"), "initialize");

  // The read itself works, but a read does not clear a first-start failure. Only the confirmed set
  // below does, and after it reads are ready again.
  EXPECT_EQ(record->run_operation(AutostartRequest::read()), (AutostartStatus{State::failed, false}));
  h.mark_error.reset();
  EXPECT_EQ(record->run_operation(AutostartRequest::set(true)), (AutostartStatus{State::ready, true}));
  EXPECT_EQ(record->run_operation(AutostartRequest::read()), (AutostartStatus{State::ready, true}));
}

TEST(AutostartFirstStart, UnreadableRegistrationIsFailedWithoutValue) {
  Harness h;
  // With the marker set, this start has nothing to register, so the single queued error hits its
  // read of the registration.
  h.marker = true;
  h.backend->read_errors = {"no session"};
  auto record = h.start();
  EXPECT_EQ(record->current_status(), (AutostartStatus{State::failed, std::nullopt}));
}

// A development copy: no request reads, writes or marks anything, and each answers unavailable.
TEST(AutostartUnavailable, EveryRequestAnswersUnavailableAndTouchesNothing) {
  auto record = Autostart::unavailable();
  const AutostartStatus unavailable{State::unavailable, std::nullopt};
  EXPECT_EQ(record->current_status(), unavailable);
  std::vector<std::string> emitted;
  // An emitter is installed so that the empty list further down proves silence and not merely a
  // missing receiver.
  record->set_emitter([&](std::string_view payload) -> std::expected<void, std::string> {
    emitted.emplace_back(payload);
    return {};
  });
  for (auto request : {AutostartRequest::read(), AutostartRequest::set(true), AutostartRequest::toggle(),
                       AutostartRequest::set(false)}) {
    EXPECT_EQ(record->run_operation(request), unavailable);
  }
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(record->current_status(), unavailable);
  EXPECT_EQ(check_item_state(*record->current_status()).enabled, false);
}

// An explicit set is a user's decision even when it changes nothing. It skips the backend write,
// but it still sets the marker, so that no later first start overrides it, and it confirms the
// result to the log and the emitter.
TEST(AutostartOperation, SetToTheSameStateStillMarksLogsAndEmits) {
  Harness h;
  auto record = h.start();
  const int writes = h.backend->writes;
  const int marks = h.marks;
  logging::ScopedCapture capture;
  EXPECT_EQ(record->run_operation(AutostartRequest::set(true)), (AutostartStatus{State::ready, true}));
  EXPECT_EQ(h.backend->writes, writes);
  EXPECT_EQ(h.marks, marks + 1);
  EXPECT_EQ(capture.find(std::string(log_target), "autostart registration confirmed").size(), 1u);
  EXPECT_EQ(h.emitted, (std::vector<std::string>{R"({"state":"ready","registered":true})"}));
}

// Reads are compared with the last known status, beginning with the one from the first start.
// Ready, ready, failed, failed, ready gives two changes and so two payloads.
TEST(AutostartOperation, ReadsEmitOnlyOnChange) {
  Harness h;
  auto record = h.start();
  record->run_operation(AutostartRequest::read());
  record->run_operation(AutostartRequest::read());
  EXPECT_TRUE(h.emitted.empty());
  h.backend->read_errors = {"gone"};
  EXPECT_EQ(record->run_operation(AutostartRequest::read()), (AutostartStatus{State::failed, std::nullopt}));
  h.backend->read_errors = {"gone"};
  record->run_operation(AutostartRequest::read());
  EXPECT_EQ(h.emitted.size(), 1u);
  // A failed read is not sticky the way a first-start failure is: the next good read is ready
  // again.
  EXPECT_EQ(record->run_operation(AutostartRequest::read()), (AutostartStatus{State::ready, true}));
  EXPECT_EQ(h.emitted.size(), 2u);
}

TEST(AutostartOperation, RefusedChangeIsAFailedStatusNotAnError) {
  Harness h;
  auto record = h.start();
  h.backend->refuse_change = true;
  logging::ScopedCapture capture;
  auto answer = record->run_operation(AutostartRequest::set(false));
  // The request itself went through, so the answer holds a status. The refusal shows as failed
  // together with the value read back, which is still true.
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (AutostartStatus{State::failed, true}));
  auto hits = capture.find(std::string(log_target), failure_message);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].field("operation"), "set");
  EXPECT_EQ(*hits[0].field("error"), "autostart change was not confirmed by the operating system");
  // No first-start failure is pending, so a read is ready again.
  EXPECT_EQ(record->run_operation(AutostartRequest::read()), (AutostartStatus{State::ready, true}));
}

TEST(AutostartOperation, ToggleFlipsAndFailedEmitIsOnlyLogged) {
  Harness h;
  auto record = h.start();
  h.emit_error = "no windows";
  logging::ScopedCapture capture;
  // Each toggle starts from the registration as it is, so two of them return to true. The refused
  // emit changes neither answer.
  EXPECT_EQ(record->run_operation(AutostartRequest::toggle()), (AutostartStatus{State::ready, false}));
  EXPECT_EQ(record->run_operation(AutostartRequest::toggle()), (AutostartStatus{State::ready, true}));
  EXPECT_EQ(capture.find(std::string(log_target), "could not refresh autostart controls; reopen Settings > System").size(), 2u);
}

// An exception inside an operation leaves the record poisoned. The request that hit it reports a
// stopped worker and suggests a retry, while later ones ask for a restart.
TEST(AutostartRequest, PanicPoisonsAndEveryLaterRequestAnswersTheError) {
  Harness h;
  auto record = h.start();
  runtime::Runtime rt({.threads = 1, .blocking_threads = 1});
  h.backend->throw_on_read = true;
  logging::ScopedCapture capture;
  auto first = run_request(rt, record, AutostartRequest::set(false));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "autostart worker stopped; retry in Settings > System");
  // The backend works again from here on, so the errors below come from the poisoned record and
  // not from new failures.
  h.backend->throw_on_read = false;
  for (auto req : {AutostartRequest::read(), AutostartRequest::toggle()}) {
    auto later = run_request(rt, record, req);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error(), "autostart unavailable; restart plivor");
  }
  EXPECT_EQ(capture.find(std::string(log_target), "autostart state is poisoned; restart plivor").size(), 2u);
  EXPECT_FALSE(record->current_status());
}

TEST(AutostartCommands, ArgumentRefusalRunsNothing) {
  Harness h;
  auto record = h.start();
  runtime::Runtime rt({.threads = 1, .blocking_threads = 1});
  host::CommandDispatcher dispatcher;
  ASSERT_TRUE(add_autostart_commands(dispatcher, rt));
  host::StateRegistry state;
  const host::CommandCall call{"settings", state};
  // Before the record exists the command answers an error instead of running.
  EXPECT_FALSE(dispatcher.dispatch("get_autostart_status", nlohmann::json::object(), call));
  state.manage(record);
  const int marks = h.marks;
  auto missing = dispatcher.dispatch("set_autostart", nlohmann::json::object(), call);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled");
  auto text = dispatcher.dispatch("set_autostart", nlohmann::json{{"enabled", "yes"}}, call);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("invalid args `enabled` for command `set_autostart`: invalid type")) << text.error();
  // A set that runs adds a mark, so an unchanged count shows that both refusals came before the
  // operation.
  EXPECT_EQ(h.marks, marks);
  auto off = dispatcher.dispatch("set_autostart", nlohmann::json{{"enabled", false}}, call);
  ASSERT_TRUE(off) << off.error();
  // nlohmann::json sorts object keys, so registered comes first here, unlike in the text from
  // status_json.
  EXPECT_EQ(off->dump(), R"({"registered":false,"state":"ready"})");
  // A command without arguments accepts null in place of an empty object.
  EXPECT_EQ(dispatcher.dispatch("get_autostart_status", nullptr, call)->dump(), R"({"registered":false,"state":"ready"})");
}

TEST(AutostartMarker, SetsTheFlagOnceInConfigJson) {
  files::TempDir dir("autostart-marker");
  auto config = config::ConfigWatcher::spawn(dir.path());
  ASSERT_TRUE(config);
  EXPECT_EQ(mark_autostart_initialized(**config), true);
  // The second call still succeeds; false only says that the flag was already there.
  EXPECT_EQ(mark_autostart_initialized(**config), false);
  EXPECT_TRUE((*config)->current_config().autostart_initialized);
}

}  // namespace
}  // namespace plivor::app::platform::autostart
