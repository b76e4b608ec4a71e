/*
 * Drives DesktopServices through its popup requests, page reports, clean-up and request loop, and
 * checks the answers, the lines written to each plugin's input and the doorbells. The fixture runs
 * the io_context by hand on the test's thread, with fake surfaces, a manual clock and a real
 * thread in the audio worker's place. Nothing moves on the context until call() or settle() runs
 * it, so a test settles before it looks at what a background task did.
 */
#include "core/plugin_ui/desktop_services.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/io_context.hpp>

#include "core/logging/capture.hpp"
#include "core/plugin_ui/tests/fake_surfaces.hpp"
#include "core/runtime/tests/test_support.hpp"

namespace plivor::plugin_ui {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using testing::FakeSurfaces;

// One plugin session: its context and the lines written to its input.
struct Session {
  // `capacity` is the room in the plugin's input; a small one lets a test fill it and play a
  // plugin that has stopped reading.
  Session(asio::io_context& io, std::string plugin, std::uint64_t id, std::size_t capacity = 64)
      : ends(plugins::StdinQueue::make(io.get_executor(), capacity)),
        client(ends.senders[0], std::make_shared<plugins::PendingTable>()), plugin_id(std::move(plugin)), session_id(id) {
    // The client was built from the first sender; the vector's own senders are not kept past
    // construction.
    ends.senders.clear();
  }
  // The receiving end of the reply is kept in `answers`, since dropping it means that nobody
  // awaits the request. The session declares the tiles `main` and `side`, and no others.
  plugins::DesktopServiceRequest request(std::string method, json params) {
    auto [reply, answer] = runtime::OneShot<DesktopReply>::create();
    answers.push_back(std::move(answer));
    return {plugin_id, session_id, "/plugins/" + plugin_id, "/data/" + plugin_id, {"main", "side"}, client, stopped,
            std::move(method), std::move(params), std::move(reply)};
  }
  // Drains the input, so each call returns only what came since the last one; it also makes room
  // for lines that are waiting.
  std::vector<json> lines() {
    std::vector<json> out;
    std::optional<std::string> line;
    while (ends.receiver.try_receive(line)) out.push_back(json::parse(*line));
    return out;
  }
  // Must stay ahead of `client`, whose initialiser reads `ends.senders`: members are built in the
  // order of declaration.
  plugins::StdinQueue::Ends ends;
  plugins::RpcClient client;
  std::string plugin_id;
  std::uint64_t session_id;
  runtime::CancellationToken stopped;
  std::vector<runtime::OneShot<DesktopReply>::Receiver> answers;
};

// A thread in place of the audio worker: it takes each request off the worker's queue and
// answers it as the test says.
class FakeAudio {
 public:
  // The thread starts in the constructor's body, when all members it uses are already built. Its
  // loop ends when the queue closes and recv() returns nothing.
  explicit FakeAudio(runtime::Clock& clock) {
    auto [w, requests] = audio::make_audio_queue(clock);
    worker = std::move(w);
    thread_ = std::thread([this, requests = std::move(requests)]() mutable {
      while (auto request = requests.recv()) {
        // The request is recorded before it is answered, so a test that has its answer finds the
        // request in seen(). The lock also covers `answer_`, which the test's thread may replace.
        std::lock_guard lock(mutex_);
        seen_.push_back(json{{"plugin", request->context.plugin_id},
                             {"method", request->method},
                             {"params", request->params},
                             {"sound", request->notification_sound}});
        request->reply.send(answer_);
      }
    });
  }
  // The worker goes first, because the join waits for a loop that ends only with its queue. Any
  // other copy of the worker must be gone by then too.
  ~FakeAudio() {
    worker.reset();
    thread_.join();
  }
  std::vector<json> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void answer(DesktopReply a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
  }
  std::optional<audio::AudioWorker> worker;

 private:
  std::mutex mutex_;
  std::vector<json> seen_;
  DesktopReply answer_ = json{{"state", "playing"}};
  std::thread thread_;
};

// The smallest accepted show: no `ttlMs` and no `sound`.
json show_params(std::string popup_id, std::string tile = "main") {
  return json{{"tileId", std::move(tile)}, {"popupId", std::move(popup_id)}, {"html", "<p>hi</p>"}};
}

class Desktop : public ::testing::Test {
 protected:
  Desktop() {
    DesktopServices::Setup setup;
    setup.audio = audio.worker;
    setup.surfaces = surfaces;
    // Asked anew each time, so flipping `popups_enabled` in a test takes effect at the next show
    // or clean-up; the counter shows how often the services looked.
    setup.popups_enabled = [this] {
      ++enabled_reads;
      return popups_enabled;
    };
    setup.executor = io.get_executor();
    // Clean-up periods pass only when a test advances this clock.
    setup.clock = &clock;
    services = std::make_shared<DesktopServices>(std::move(setup));
  }
  // Runs the work until it ends; the audio thread answers from outside the context.
  template <class T>
  T call(asio::awaitable<T> work) {
    // The context can run dry while the audio thread still holds the request, so one settle is not
    // enough: it is repeated every millisecond. The ten-second limit is real time, since the
    // manual clock would never reach it.
    auto started = runtime::testing::start(io, std::move(work));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (runtime::testing::settle(io); !started->done && std::chrono::steady_clock::now() < limit;
         runtime::testing::settle(io))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(started->done);
    // An exception from the work surfaces in the test that started it.
    if (started->error) std::rethrow_exception(started->error);
    return std::move(*started->value);
  }
  // The answer is the coroutine's own result; the reply channel in the request is read only by the
  // tests that go through run().
  DesktopReply handle(Session& session, std::string method, json params) {
    auto request = session.request(std::move(method), std::move(params));
    return call(services->handle_request(request));
  }
  std::expected<void, std::string> report(std::uint64_t id, std::string state, std::string label = "notifications") {
    return call(services->report_popup_event(label, id, state));
  }
  // Adds one for each matching name, a running total; most tests compare it with a value taken
  // just before the step they check.
  std::size_t changes() {
    std::size_t n = 0;
    for (const auto& name : surfaces->names()) n += name == "managed-popups-changed";
    return n;
  }

  asio::io_context io;
  runtime::ManualClock clock;
  std::shared_ptr<FakeSurfaces> surfaces = std::make_shared<FakeSurfaces>();
  // Shares the fixture's clock, so `clock` has to be declared before it.
  FakeAudio audio{clock};
  bool popups_enabled = true;
  int enabled_reads = 0;  // the configuration reads of show and of each clean-up tick
  // Declared last so that it is destroyed first: it was given a copy of the audio worker, and
  // FakeAudio's destructor joins a thread that needs the queue closed.
  std::shared_ptr<DesktopServices> services;
};

TEST_F(Desktop, ShowStoresReplacesAndDismisses) {
  Session s(io, "clock", 3);
  auto shown = handle(s, "ui.popup.show", show_params("alarm"));
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->dump(), R"({"instanceId":1,"state":"accepted"})");
  EXPECT_EQ(surfaces->ensured, 1);
  EXPECT_EQ(changes(), 1u);
  auto again = handle(s, "ui.popup.show",
                      json{{"tileId", "main"}, {"popupId", "alarm"}, {"html", "v2"}, {"ttlMs", 5000},
                           {"sound", {{"root", "data"}, {"path", "a.wav"}}}});
  // The same tile and popup id replace the stored popup in place: the instance id stays 1 while
  // HTML, lifetime and sound are the new ones.
  EXPECT_EQ(again->at("instanceId"), 1);
  EXPECT_EQ(services->managed_popups()->dump(),
            R"([{"instanceId":1,"generation":3,"pluginId":"clock","tileId":"main","popupId":"alarm","html":"v2","ttlMs":5000,"sound":{"path":"a.wav","root":"data"}}])");
  // Parameters may also come as an array in field order, here tileId then popupId. Dismissing a
  // popup that is not stored still answers `dismissed`, but sends no event and rings no doorbell.
  EXPECT_EQ(handle(s, "ui.popup.dismiss", json::array({"main", "nothing"}))->dump(), R"({"state":"dismissed"})");
  EXPECT_TRUE(s.lines().empty());
  // One for the show and one for the replacement; the dismissal that found nothing added none.
  EXPECT_EQ(changes(), 2u);
  EXPECT_EQ(handle(s, "ui.popup.dismiss", json{{"tileId", "main"}, {"popupId", "alarm"}})->dump(), R"({"state":"dismissed"})");
  // Only the dismissal that removed something is told to the plugin; neither accepted show wrote a
  // line.
  const auto lines = s.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("method"), "ui.popup.event");
  EXPECT_EQ(lines[0].at("params").dump(),
            R"({"instanceId":1,"popupId":"alarm","reason":"plugin","state":"dismissed","tileId":"main"})");
  EXPECT_EQ(services->managed_popups()->dump(), "[]");
}

TEST_F(Desktop, RequestsAreCheckedInOrder) {
  Session s(io, "clock", 3);
  const std::string id_text =
      "popup needs a declared tileId and a 1\u2013128 character popupId using letters, digits, '.', '_' or '-'";
  struct Case {
    std::string method;
    json params;
    std::string error;  // empty: accepted
  };
  // Limits are tried on both sides: 128 characters pass and 129 fail, HTML of exactly
  // `popup_html_limit` passes and one more fails, and 4294967296 is 2^32, one past the largest
  // u32. Tile ids and method names are case-sensitive. An array must have all five elements, with
  // null for an absent `ttlMs`. An absolute sound path is accepted, so the show does not judge the
  // path.
  const Case cases[] = {
      {"ui.popup.show", show_params(std::string(128, 'a')), ""},
      {"ui.popup.show", show_params(std::string(129, 'a')), id_text},
      {"ui.popup.show", show_params(""), id_text},
      {"ui.popup.show", show_params("a b"), id_text},
      {"ui.popup.show", show_params("a/b"), id_text},
      {"ui.popup.show", show_params("ok", "undeclared"), id_text},
      {"ui.popup.show", show_params("ok", "Main"), id_text},
      {"ui.popup.show", json{{"tileId", "main"}, {"popupId", "x"}, {"html", std::string(popup_html_limit, 'x')}}, ""},
      {"ui.popup.show", json{{"tileId", "main"}, {"popupId", "x"}, {"html", std::string(popup_html_limit + 1, 'x')}},
       "popup HTML exceeds 512 KiB; shorten the content"},
      {"ui.popup.show", json{{"tileId", "main"}, {"popupId", "x"}, {"html", ""}, {"ttlMs", -1}},
       "invalid value: integer `-1`, expected u32"},
      {"ui.popup.show", json{{"tileId", "main"}, {"popupId", "x"}, {"html", ""}, {"ttlMs", 4294967296}},
       "invalid value: integer `4294967296`, expected u32"},
      {"ui.popup.show", json{{"tileId", "main"}, {"popupId", "x"}, {"html", ""}, {"ttlMs", 1.5}},
       "invalid type: floating point `1.5`, expected u32"},
      {"ui.popup.show", json{{"tileId", "main"}, {"popupId", "x"}, {"html", ""}, {"colour", 1}},
       "unknown field `colour`, expected one of `tileId`, `popupId`, `html`, `ttlMs`, `sound`"},
      {"ui.popup.show", json{{"tileId", "main"}, {"html", ""}}, "missing field `popupId`"},
      {"ui.popup.show", json{{"tileId", "main"}, {"popupId", "x"}, {"html", ""}, {"sound", {{"root", "disk"}, {"path", "a"}}}},
       "unknown variant `disk`, expected `plugin` or `data`"},
      {"ui.popup.show", json::array({"main", "x", "<p/>", nullptr, {{"root", "plugin"}, {"path", "/abs.wav"}}}), ""},
      {"ui.popup.show", json::array({"main", "x"}), "invalid length 2, expected struct PopupShow with 5 elements"},
      {"ui.popup.Show", show_params("x"), "unknown popup method; use ui.popup.show or ui.popup.dismiss"},
      {"audio", json::object(), "unknown popup method; use ui.popup.show or ui.popup.dismiss"},
      {"ui.popup.hide", json::object(), "unknown popup method; use ui.popup.show or ui.popup.dismiss"},
  };
  for (const auto& c : cases) {
    auto answer = handle(s, c.method, c.params);
    if (c.error.empty()) {
      // The parameters are cut to 80 characters so that a failure does not print half a megabyte
      // of HTML.
      EXPECT_TRUE(answer) << c.method << " " << c.params.dump().substr(0, 80) << ": " << answer.error();
    } else {
      // Stops here on an unexpected success, since error() may only be read when there is no
      // value.
      ASSERT_FALSE(answer) << c.params.dump().substr(0, 80);
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

// A method the services do not know is still passed on when it begins with `audio.`; the worker
// decides, and its error text comes back word for word. Plain `audio`, without the dot, is
// answered as an unknown popup method in the cases above.
TEST_F(Desktop, AudioRequestsPassThroughUnchanged) {
  Session s(io, "clock", 3);
  auto answer = handle(s, "audio.whatever", json{{"x", 1}});
  EXPECT_EQ(answer->dump(), R"({"state":"playing"})");
  audio.answer(std::unexpected(std::string("unknown audio method: audio.whatever")));
  EXPECT_EQ(handle(s, "audio.whatever", json::object()).error(), "unknown audio method: audio.whatever");
  ASSERT_EQ(audio.seen().size(), 2u);
  // `sound` is false for a plugin's own request; a popup's sound arrives with true.
  EXPECT_EQ(audio.seen()[0].dump(), R"({"method":"audio.whatever","params":{"x":1},"plugin":"clock","sound":false})");
}

TEST_F(Desktop, SuppressedShowStoresNothingAndTakesNoId) {
  Session s(io, "clock", 3);
  popups_enabled = false;
  EXPECT_EQ(handle(s, "ui.popup.show", show_params("a"))->dump(), R"({"state":"suppressed"})");
  // The notifications window is not even created for a suppressed popup.
  EXPECT_EQ(surfaces->ensured, 0);
  const auto lines = s.lines();
  ASSERT_EQ(lines.size(), 1u);
  // There is no `instanceId`, since none was given out.
  EXPECT_EQ(lines[0].at("params").dump(), R"({"popupId":"a","state":"suppressed","tileId":"main"})");
  popups_enabled = true;
  // The first accepted popup gets 1, so the suppressed one used up no number.
  EXPECT_EQ(handle(s, "ui.popup.show", show_params("a"))->at("instanceId"), 1);
}

TEST_F(Desktop, TheFiftyFirstEvictsTheOldestUnshownElseTheOldest) {
  Session a(io, "a", 1);
  Session b(io, "b", 2);
  // Instance ids are i + 1, so i == 2 makes instance 3, `p2`, the only popup of session `a`. Its
  // eviction can then be read on an input that carries nothing else.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(handle(i == 2 ? a : b, "ui.popup.show", show_params("p" + std::to_string(i))));
  // With 1 and 2 shown, instance 3 is the oldest that is not, so the next show evicts it although
  // 1 and 2 are older.
  ASSERT_TRUE(report(1, "shown"));
  ASSERT_TRUE(report(2, "shown"));
  (void)b.lines();
  ASSERT_TRUE(handle(b, "ui.popup.show", show_params("new")));
  auto dropped = a.lines();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].at("params").dump(),
            R"({"instanceId":3,"popupId":"p2","reason":"queueFull","state":"dropped","tileId":"main"})");
  // Now everything stored is shown: 1, 2 and 4 to 51, fifty in all. With no unshown popup left to
  // choose, the next show evicts the oldest, instance 1.
  for (std::uint64_t id = 4; id <= 51; ++id) ASSERT_TRUE(report(id, "shown"));
  (void)b.lines();
  ASSERT_TRUE(handle(b, "ui.popup.show", show_params("newer")));
  auto oldest = b.lines();
  ASSERT_EQ(oldest.size(), 1u);
  EXPECT_EQ(oldest[0].at("params").at("instanceId"), 1);
  EXPECT_EQ(services->managed_popups()->size(), 50u);
}

TEST_F(Desktop, CleanUpRemovesEndedSessionsAndEverythingWhenSwitchedOff) {
  Session old_run(io, "clock", 1);
  Session other(io, "other", 2);
  ASSERT_TRUE(handle(old_run, "ui.popup.show", show_params("a")));
  ASSERT_TRUE(handle(other, "ui.popup.show", show_params("b")));
  // Ends the session without telling the services, which find out from the token.
  old_run.stopped.cancel();
  EXPECT_EQ(services->managed_popups()->size(), 1u);  // left out before the clean-up runs
  const auto before = changes();
  services->clean_up();
  runtime::testing::settle(io);
  EXPECT_EQ(changes(), before + 1);
  EXPECT_TRUE(old_run.lines().empty());  // an ended session hears nothing
  Session next_run(io, "clock", 5);
  // The same plugin, tile and popup id in a new session make a new popup, with the next number: 1
  // and 2 were used above.
  EXPECT_EQ(handle(next_run, "ui.popup.show", show_params("a"))->at("instanceId"), 3);
  // Switching popups off removes those of live sessions too, and each of those sessions is told
  // why.
  popups_enabled = false;
  services->clean_up();
  runtime::testing::settle(io);
  EXPECT_EQ(services->managed_popups()->dump(), "[]");
  EXPECT_EQ(other.lines().back().at("params").dump(),
            R"({"instanceId":2,"popupId":"b","reason":"disabled","state":"suppressed","tileId":"main"})");
  // One doorbell each for the first clean-up, the new show and the second clean-up, which removed
  // two popups but rang once.
  EXPECT_EQ(changes(), before + 3);
  services->clean_up();
  EXPECT_EQ(changes(), before + 3);  // nothing removed, nothing announced
}

TEST_F(Desktop, ReportsMoveThePopupOnceAndPlayItsSound) {
  // Set up before any work, so that the warning logged further down is caught.
  logging::ScopedCapture capture;
  Session s(io, "clock", 3);
  ASSERT_TRUE(handle(s, "ui.popup.show",
                     json{{"tileId", "main"}, {"popupId", "a"}, {"html", ""}, {"sound", {{"root", "plugin"}, {"path", "x.wav"}}}}));
  // The window label and the state's exact spelling are checked before anything changes: the popup
  // can still be reported as shown afterwards.
  EXPECT_EQ(report(1, "shown", "bar").error(), "popup events must originate from the notifications surface");
  EXPECT_EQ(report(1, "Shown").error(), "unsupported popup state");
  ASSERT_TRUE(report(1, "shown"));
  // Repeating a report succeeds but does nothing: the checks below find one sound and one event
  // for the two calls.
  ASSERT_TRUE(report(1, "shown"));
  ASSERT_EQ(audio.seen().size(), 1u);
  // The playback id is built from the instance id, `popup-1` here. A popup's sound plays once at
  // full volume and is marked `sound: true`.
  EXPECT_EQ(audio.seen()[0].dump(),
            R"({"method":"audio.play","params":{"loop":false,"playbackId":"popup-1","source":{"path":"x.wav","root":"plugin"},"volume":100},"plugin":"clock","sound":true})");
  auto lines = s.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("params").at("state"), "shown");
  const auto before = changes();
  ASSERT_TRUE(report(1, "expired"));
  EXPECT_EQ(s.lines().at(0).at("params").dump(),
            R"({"instanceId":1,"popupId":"a","reason":"surface","state":"expired","tileId":"main"})");
  EXPECT_EQ(changes(), before + 1);
  // The popup left the store when it expired, so a late report for it is accepted quietly, with no
  // event and no doorbell.
  ASSERT_TRUE(report(1, "dropped"));
  EXPECT_TRUE(s.lines().empty());
  EXPECT_EQ(changes(), before + 1);

  // A sound that cannot play leaves the popup and tells the plugin as a playback status.
  audio.answer(std::unexpected(std::string("audio file not found: x.wav")));
  ASSERT_TRUE(handle(s, "ui.popup.show",
                     json{{"tileId", "main"}, {"popupId", "b"}, {"html", ""}, {"sound", {{"root", "plugin"}, {"path", "x.wav"}}}}));
  ASSERT_TRUE(report(2, "shown"));
  lines = s.lines();
  // The `shown` event comes first and the failed sound second; the plugin learns of both.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("method"), "audio.event");
  EXPECT_EQ(lines[1].at("params").dump(),
            R"({"durationMs":null,"error":"audio file not found: x.wav","loop":false,"playbackId":"popup-2","positionMs":0,"state":"error","volume":100})");
  const auto warned = capture.find(desktop_target, "popup sound failed; notification remains visible");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].fields.dump(), R"({"plugin":"clock","error":"audio file not found: x.wav"})");
  // Popup 2 is still stored despite its sound; popup 1 expired earlier.
  EXPECT_EQ(services->managed_popups()->size(), 1u);
  // Shown for an ended session: nothing.
  ASSERT_TRUE(handle(s, "ui.popup.show", show_params("c")));
  s.stopped.cancel();
  ASSERT_TRUE(report(3, "shown"));
  EXPECT_TRUE(s.lines().empty());
}

TEST_F(Desktop, APluginThatStopsReadingDelaysNobody) {
  Session stuck(io, "stuck", 1, 1);
  Session other(io, "other", 2);
  (void)call([&]() -> asio::awaitable<bool> { co_return co_await stuck.client.notify("filler", json::object()); }());
  // With popups off, each show sends one `suppressed` event and stores nothing, a quick way to
  // load the session's lane.
  popups_enabled = false;
  // The filler holds the input's single place, so one event waits for room, 32 queue behind it,
  // and the last 7 of the 40 are dropped. Each show must still be answered at once.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(handle(stuck, "ui.popup.show", show_params("p" + std::to_string(i))));
  popups_enabled = true;
  EXPECT_EQ(handle(other, "ui.popup.show", show_params("a"))->at("instanceId"), 1);
  EXPECT_EQ(other.lines().size(), 0u);
  EXPECT_EQ(stuck.lines().size(), 1u);  // the filler; the lane waits for room
  runtime::testing::settle(io);
  EXPECT_EQ(stuck.lines().size(), 1u);  // one more arrived once room was made
  // Ends the wait for room and lets the lane discard what it still holds, so no drain is left
  // waiting when the test ends.
  stuck.stopped.cancel();
  runtime::testing::settle(io);
}

TEST_F(Desktop, RunServesInOrderAndSkipsWhatNobodyAwaits) {
  auto ends = make_desktop_request_queue();
  auto task = runtime::testing::start(io, services->run(ends.receiver));
  Session s(io, "clock", 3);
  ASSERT_TRUE(ends.sender->offer(s.request("ui.popup.show", show_params("a"))));
  {
    auto request = s.request("ui.popup.show", show_params("gone"));
    // Without its receiver the request has no one to answer, so run() must pass over it; the count
    // of one stored popup below shows that `gone` was not carried out.
    s.answers.pop_back();  // the host stopped waiting
    ASSERT_TRUE(ends.sender->offer(std::move(request)));
  }
  runtime::testing::settle(io);
  auto first = s.answers[0].try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value().at("instanceId"), 1);
  EXPECT_EQ(services->managed_popups()->size(), 1u);
  popups_enabled = false;
  // No request arrives here: the loop's own timer has to notice that popups were switched off.
  clock.advance(cleanup_interval);
  runtime::testing::settle(io);
  EXPECT_EQ(services->managed_popups()->size(), 0u);
  // Dropping the sender closes the queue, which is how run() comes to its end.
  ends.sender.reset();
  runtime::testing::settle(io);
  EXPECT_TRUE(task->done);
}

TEST_F(Desktop, TheCleanUpTicksOnlyWhilePopupsAreStored) {
  auto ends = make_desktop_request_queue();
  auto task = runtime::testing::start(io, services->run(ends.receiver));
  Session s(io, "clock", 3);
  runtime::testing::settle(io);
  // Reset after the loop has started, so that only reads from here on are counted.
  enabled_reads = 0;
  clock.advance(10 * cleanup_interval);
  runtime::testing::settle(io);
  EXPECT_EQ(enabled_reads, 0);  // nothing stored: nothing to remove, no wake-up
  ASSERT_TRUE(ends.sender->offer(s.request("ui.popup.show", show_params("a"))));
  runtime::testing::settle(io);
  ASSERT_EQ(services->managed_popups()->size(), 1u);
  // Taken after the show, which reads the configuration itself; the tick must add exactly one to
  // it.
  const int shown = enabled_reads;
  clock.advance(cleanup_interval);
  runtime::testing::settle(io);
  EXPECT_EQ(enabled_reads, shown + 1);  // one tick per period while one is stored
  popups_enabled = false;
  clock.advance(cleanup_interval);
  runtime::testing::settle(io);
  EXPECT_EQ(services->managed_popups()->size(), 0u);
  // The tick that emptied the store read the setting once more, so the count is taken again. Ten
  // further periods must not change it: the timer stops with the last popup.
  const int emptied = enabled_reads;
  clock.advance(10 * cleanup_interval);
  runtime::testing::settle(io);
  EXPECT_EQ(enabled_reads, emptied);
  ends.sender.reset();
  runtime::testing::settle(io);
  EXPECT_TRUE(task->done);
}

TEST_F(Desktop, APoisonedListAnswersItsText) {
  Session s(io, "clock", 3);
  // From here each entry point answers with the list's own error. That has to come before any
  // lookup: popup 1 was never stored, and a report on an unknown popup would otherwise succeed.
  services->poison_for_test();
  EXPECT_EQ(handle(s, "ui.popup.show", show_params("a")).error(), "popup state unavailable");
  EXPECT_EQ(services->managed_popups().error(), "popup state unavailable");
  EXPECT_EQ(report(1, "shown").error(), "popup state unavailable");
  EXPECT_EQ(services->popup_session(1, "clock", "main").error(), "popup state unavailable");
}

TEST_F(Desktop, ActionsFindThePopupsOwnSession) {
  Session s(io, "clock", 3);
  ASSERT_TRUE(handle(s, "ui.popup.show", show_params("a")));
  // The session id is 3 and the instance id 1, so a mix-up of the two would show.
  EXPECT_EQ(services->popup_session(1, "clock", "main")->session_id, 3u);
  // The id alone is not enough: plugin and tile must match as well, and a wrong tile gets the same
  // text as an unknown id.
  EXPECT_EQ(services->popup_session(1, "clock", "side").error(), "popup is no longer active");
  EXPECT_EQ(services->popup_session(9, "clock", "main").error(), "popup is no longer active");
  s.stopped.cancel();
  // The popup is still stored, but its session has ended, and that has a text of its own.
  EXPECT_EQ(services->popup_session(1, "clock", "main").error(), "popup's plugin session ended; open its current tile");
}

}  // namespace
}  // namespace plivor::plugin_ui
