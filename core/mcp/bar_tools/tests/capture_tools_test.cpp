// bar_ui_state and bar_screenshot through their routes against a stand-in for the capture port
// that takes each request off the real channel and answers it as the test says.
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/mcp/bar_tools/bar_tools.hpp"
#include "core/mcp/registrations.hpp"
#include "core/plugins/manifest/icon.hpp"

namespace plivor::mcp {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using capture::CaptureAnswer;
using capture::CaptureError;
using capture::CaptureMessage;
using capture::CaptureRequest;

// Each character adds 6 bits, and a byte is taken out as soon as 8 are there. For "TWFu", T and W
// give 12 bits, the top 8 of them are 77, which is 'M', and 4 stay over; F makes 10 and u makes 8,
// for two more bytes. Padding ends the loop, and leftover bits are dropped.
std::string base64_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto at = alphabet.find(c);
    EXPECT_NE(at, std::string::npos) << c;
    bits = (bits << 6) | static_cast<std::uint32_t>(at);
    // At most 6 bits are waiting when a character arrives, so there are never more than 12 and one
    // byte per character is enough. The used bits stay in the accumulator and are masked away by
    // 0xff.
    if ((count += 6) >= 8) out.push_back(static_cast<char>((bits >> (count -= 8)) & 0xff));
  }
  return out;
}

// Four bytes per pixel, 24 in all, matching the rgba color type. The shots in the tests name the
// same 3 and 2, so the reported size agrees with the picture.
std::string png_3x2() {
  std::vector<std::uint8_t> pixels(3 * 2 * 4, 0x80);
  auto png = plugins::encode_png({3, 2, plugins::PngColor::rgba, pixels});
  EXPECT_TRUE(png.has_value());
  return *png;
}

// What the stand-in port does with one request: answer it (the slot filled), or leave the
// slot to `keep` (dropped when the test ends the port).
using Answer = std::function<std::optional<capture::CaptureResult>(const CaptureRequest&)>;

// Tool and port run as two coroutines on one io_context driven by the test's own thread. That
// makes the order of events repeatable and lets `seen` be filled without a lock.
class CaptureTools : public ::testing::Test {
 protected:
  // Calls the tool with a port that answers with `answer`; `seen` gets every request it took.
  CallOutcome call(const std::string& tool, std::optional<json> arguments, Answer answer) {
    // Everything is built new for each call, so no request or answer can leak from one call into
    // the next. Only `seen` carries over, which is why the tests that call more than once clear it
    // or check it at the end.
    boost::asio::io_context io;
    auto channel = capture::open_capture_channel();
    // Optional so that the server can be ended by hand below while the context is still there to
    // run the port to its end.
    std::optional<McpServer> server;
    server.emplace(McpServer::create_with_routers("/nonexistent", nullptr, nullptr, {}, nullptr, channel.sender,
                                                  build_tool_router(), PromptRouter{}));
    channel.sender.reset();  // the server's copy is the only one
    boost::asio::co_spawn(
        io,
        [&, receiver = std::move(channel.receiver)]() mutable -> boost::asio::awaitable<void> {
          for (;;) {
            // This gives nothing once the last sender is gone, which is the port's only way out of
            // the loop.
            auto next = co_await receiver.recv();
            if (!next) co_return;
            // The request is noted before the answer is chosen, so requests left unanswered are
            // recorded as well.
            seen.push_back(next->request);
            // Without a result the message goes out of scope with its reply slot unused, and the
            // tool waiting on that slot learns that no answer will come.
            if (auto result = answer(next->request)) next->reply.send(std::move(*result));
          }
        },
        boost::asio::detached);
    // The registration belongs to the server's router, so the server must stay until the route has
    // finished.
    const ToolRegistration* reg = server->tool_router().find(tool);
    EXPECT_NE(reg, nullptr);
    // The future is only looked at with a zero wait. This thread also has to run both coroutines,
    // so a blocking get() at this point would wait forever.
    auto f = boost::asio::co_spawn(io, (*reg->route)(ToolCallContext{*server, tool, std::move(arguments), {}}),
                                   boost::asio::use_future);
    while (f.wait_for(0s) != std::future_status::ready) io.run_one();
    // The last sender gone, the port sees the closed channel and ends before the context does.
    server.reset();
    // The port's coroutine refers to locals of this function, so it has to finish before the
    // function returns.
    io.run();
    return f.get();
  }

  // The result is held by value and copied for each request, so one answer can serve any number of
  // them and does not depend on the caller's variables.
  static Answer answering(capture::CaptureResult result) {
    return [result](const CaptureRequest&) { return std::optional<capture::CaptureResult>(result); };
  }
  static Answer shot_of(capture::CapturedShot shot) { return answering(CaptureAnswer{std::move(shot)}); }

  // Requests in the order the port took them. An empty list after a call shows that the tool
  // refused it before sending.
  std::vector<CaptureRequest> seen;
};

// An unexpected success is reported with its content and gives a blank error, so the caller's own
// checks still run. Every error of these tools is also checked to carry no extra data.
RpcError failed(const CallOutcome& out) {
  EXPECT_FALSE(out.has_value()) << (out ? out->dump() : "");
  if (out) return {};
  EXPECT_FALSE(out.error().data.has_value());
  return out.error();
}

// The text items of a content answer, after checking it has no structured content.
json content(const CallOutcome& out) {
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  if (!out) return json::array();
  EXPECT_FALSE(out->contains("structuredContent"));
  EXPECT_EQ(out->at("isError"), false);
  return out->at("content");
}

TEST_F(CaptureTools, ClosedChannelAnswersNotRunningAtOnce) {
  // The fixture's call() always puts a live port behind the channel, so this test builds its own
  // server on a channel that has none.
  McpServer server = McpServer::create_with_routers("/nonexistent", nullptr, nullptr, {}, nullptr,
                                                    capture::make_capture_channel(), build_tool_router(), PromptRouter{});
  for (auto [tool, arguments] : {std::pair{"bar_screenshot", json::object()}, std::pair{"bar_ui_state", json{{"action", "close_flyout"}}}}) {
    const ToolRegistration* reg = server.tool_router().find(tool);
    ASSERT_NE(reg, nullptr);
    boost::asio::io_context io;
    auto f = boost::asio::co_spawn(io, (*reg->route)(ToolCallContext{server, tool, arguments, {}}), boost::asio::use_future);
    // No clock is moved and no port is there to answer, so the run can end quickly only if the
    // tools notice the closed channel themselves.
    io.run();
    auto e = failed(f.get());
    EXPECT_EQ(e.code, kInternalError) << tool;
    EXPECT_EQ(e.message, "the bar is not running or its window is gone");
  }
}

TEST_F(CaptureTools, FullQueueAnswersBusyAtOnceAndSendsNothing) {
  auto channel = capture::open_capture_channel();
  // The answer ends are kept, so that every queued message still has somebody waiting for its
  // reply.
  std::vector<capture::AnswerSlot::Receiver> waiting;
  // Fills the queue to its capacity with requests that nobody takes. The receiving end stays alive
  // in `channel`, so the queue is full but not closed, and the two cases have different error
  // texts.
  for (std::size_t i = 0; i < capture::kCaptureQueueCapacity; ++i) {
    auto [reply, answer] = capture::AnswerSlot::create();
    CaptureMessage message{CaptureRequest{CaptureRequest::UiState{}}, std::move(reply)};
    ASSERT_TRUE(channel.sender->queue().offer(message));
    waiting.push_back(std::move(answer));
  }
  McpServer server = McpServer::create_with_routers("/nonexistent", nullptr, nullptr, {}, nullptr, channel.sender,
                                                    build_tool_router(), PromptRouter{});
  const ToolRegistration* reg = server.tool_router().find("bar_screenshot");
  ASSERT_NE(reg, nullptr);
  boost::asio::io_context io;
  auto f = boost::asio::co_spawn(io, (*reg->route)(ToolCallContext{server, "bar_screenshot", std::nullopt, {}}),
                                 boost::asio::use_future);
  io.run();
  auto e = failed(f.get());
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_EQ(e.message, "the bar could not complete the request: the capture queue is full; try again");
  // The size is unchanged, so the refused request was neither queued nor put in the place of an
  // older one.
  EXPECT_EQ(channel.sender->queue().size(), capture::kCaptureQueueCapacity);
}

TEST_F(CaptureTools, ScreenshotIsTheImageThenTheNotes) {
  const std::string png = png_3x2();
  // The rectangle is given as x, y, width, height and printed with the size first, so {-4, 0, 120,
  // 40} becomes "120x40 at (-4, 0)". The two flags after the pixel size bring the note about
  // expanded content and the warning about clipping.
  auto out = call("bar_screenshot", std::nullopt,
                  shot_of({png, {"bar", "plugin:clock:time"}, {-4, 0, 120, 40}, 3, 2, true, true}));
  const json items = content(out);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["type"], "image");
  EXPECT_EQ(items[0]["mimeType"], "image/png");
  const std::string data = items[0]["data"];
  // Base64 with its padding has a length that is a multiple of four. The decoder here stops at the
  // first '=' and would not notice missing padding.
  EXPECT_EQ(data.size() % 4, 0u);
  const std::string decoded = base64_decode(data);
  EXPECT_EQ(decoded, png);
  EXPECT_EQ(items[1], (json{{"type", "text"},
                            {"text",
                             "target: bar\ncss rect: 120x40 at (-4, 0)\npng: 3x2\n"
                             "note: scrollable content was expanded for this shot, so it shows the full content, not the "
                             "scrolled-in-view part\n"
                             "warning: something in this subject still clips its content, so the picture is incomplete "
                             "\u2014 a fixed height on a scroll container will do that\n"
                             "available targets: bar, plugin:clock:time"}}));
  // The call had no arguments, so the target "bar" and the scale 1 are the tool's defaults.
  ASSERT_EQ(seen.size(), 1u);
  const auto& sent = std::get<CaptureRequest::Screenshot>(seen[0].kind);
  EXPECT_EQ(sent.target, "bar");
  EXPECT_EQ(sent.scale, 1);

  // Neither flag, no targets: exactly four lines.
  auto plain = content(call("bar_screenshot", json{{"target", "Flyout"}}, shot_of({png, {}, {0, 0, 3, 2}, 3, 2, false, false})));
  ASSERT_EQ(plain.size(), 2u);
  // The target line repeats the name that was asked for, as the shot itself names no targets here.
  // The last line stays even with nothing to list.
  EXPECT_EQ(plain[1]["text"], "target: Flyout\ncss rect: 3x2 at (0, 0)\npng: 3x2\navailable targets: ");

  // Expanded content cut at the window's edge is not said to be shown in full.
  auto cut = content(call("bar_screenshot", json{{"target", "settings"}},
                          shot_of({png, {"settings"}, {0, 0, 960, 1071}, 3, 2, true, false, true})));
  // The rectangle keeps its full measured size although the picture is cut, which is what the
  // warning tells the reader.
  EXPECT_EQ(cut[1]["text"],
            "target: settings\ncss rect: 960x1071 at (0, 0)\npng: 3x2\n"
            "warning: the subject reaches past the edge of its window, so the picture shows only the part inside the "
            "window and is smaller than the css rect\navailable targets: settings");
}

TEST_F(CaptureTools, ScaleIsClampedBeforeTheSendAndTheDecoderRefusesWhatIsNoByte) {
  const std::string png = png_3x2();
  // Null counts as not given and becomes 1, as does 0. From there the value is kept up to 4, and
  // everything larger that still fits a byte, such as 9 or 255, becomes 4.
  for (auto [asked, sent] : std::vector<std::pair<json, int>>{{nullptr, 1}, {0, 1}, {3, 3}, {4, 4}, {9, 4}, {255, 4}}) {
    seen.clear();
    ASSERT_TRUE(call("bar_screenshot", json{{"scale", asked}, {"target", ""}}, shot_of({png, {}, {}, 3, 2})));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<CaptureRequest::Screenshot>(seen[0].kind).scale, sent) << asked;
    // An empty target is sent as it is. Only a missing one is replaced by "bar".
    EXPECT_EQ(std::get<CaptureRequest::Screenshot>(seen[0].kind).target, "");
  }
  seen.clear();
  // These fail in decoding, before the clamp: 256 is one past the largest byte, and the others are
  // negative, fractional or text. The empty list after the loop shows that none of them was sent.
  for (json bad : {json(256), json(-1), json(2.5), json("2")}) {
    auto e = failed(call("bar_screenshot", json{{"scale", bad}}, shot_of({png, {}, {}, 3, 2})));
    EXPECT_EQ(e.code, kInvalidParams);
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
  EXPECT_TRUE(seen.empty());
}

TEST_F(CaptureTools, PortFailuresKeepTheirCodesAndTexts) {
  struct Case {
    std::string tool;
    json arguments;
    Answer answer;
    std::int32_t code;
    std::string text;
  };
  const json shot_args = json{{"target", ""}};
  // A tileId of one space is not empty, so it passes the tool's own check and is left for the port
  // to refuse.
  const json ui_args = json{{"action", "open_flyout"}, {"tileId", " "}};
  // An unknown target is the caller's mistake and gives invalid parameters, while all other
  // failures are internal errors. Times are printed in seconds with a fraction only when there is
  // one: 1500 ms reads "1.5s" and 5 s reads "5s". In the last two rows the port answers with the
  // other tool's kind of result, which must end in an error and not in an empty reply.
  const std::vector<Case> cases = {
      {"bar_screenshot", shot_args, answering(std::unexpected(CaptureError::no_such_target("", {}))), kInvalidParams,
       "unknown target `` \u2014 available: "},
      {"bar_ui_state", ui_args, answering(std::unexpected(CaptureError::no_such_target(" ", {"bar", "flyout"}))),
       kInvalidParams, "unknown target ` ` \u2014 available: bar, flyout"},
      {"bar_screenshot", shot_args, answering(std::unexpected(CaptureError::timed_out(1500ms))), kInternalError,
       "the bar did not answer within 1.5s"},
      {"bar_ui_state", ui_args, answering(std::unexpected(CaptureError::timed_out(5s))), kInternalError,
       "the bar did not answer within 5s"},
      {"bar_screenshot", shot_args, answering(std::unexpected(CaptureError::failed("the shell measured no rectangle"))),
       kInternalError, "the bar could not complete the request: the shell measured no rectangle"},
      // The port takes the request and drops its slot unanswered.
      {"bar_screenshot", shot_args, [](const CaptureRequest&) { return std::optional<capture::CaptureResult>(); },
       kInternalError, "the bar is not running or its window is gone"},
      {"bar_ui_state", ui_args, [](const CaptureRequest&) { return std::optional<capture::CaptureResult>(); },
       kInternalError, "the bar is not running or its window is gone"},
      {"bar_screenshot", shot_args, answering(CaptureAnswer{CaptureAnswer::UiState{{"bar"}}}), kInternalError,
       "the bar answered a screenshot request with something else"},
      {"bar_ui_state", ui_args, answering(CaptureAnswer{capture::CapturedShot{}}), kInternalError,
       "the bar answered a ui state request with something else"},
  };
  for (const Case& c : cases) {
    auto e = failed(call(c.tool, c.arguments, c.answer));
    EXPECT_EQ(e.code, c.code) << c.text;
    EXPECT_EQ(e.message, c.text);
  }
}

TEST_F(CaptureTools, UiStateSendsWhatItIsGivenAndAnswersTheTargets) {
  auto applied = content(call("bar_ui_state", json{{"action", "open_flyout"}, {"tileId", "plugin:clock:time"}, {"group", "x"}},
                              answering(CaptureAnswer{CaptureAnswer::UiState{{"bar", "flyout"}}})));
  // The whole answer is one text item, and the targets in it come from the port's reply and not
  // from the request.
  EXPECT_EQ(applied, json::array({{{"type", "text"}, {"text", "applied. screenshot targets now available: bar, flyout"}}}));
  ASSERT_EQ(seen.size(), 1u);
  const auto& sent = std::get<CaptureRequest::UiState>(seen[0].kind);
  EXPECT_EQ(sent.action, capture::UiAction::open_flyout);
  EXPECT_EQ(sent.tile_id, "plugin:clock:time");
  EXPECT_EQ(sent.group, "x");

  // Any action carries its tileId and group along; null is absent.
  seen.clear();
  // The action is given here in its one-member object form, which is read like the plain string.
  auto none = content(call("bar_ui_state", json{{"action", {{"close_flyout", nullptr}}}, {"tileId", "t"}, {"group", nullptr}},
                           answering(CaptureAnswer{CaptureAnswer::UiState{}})));
  EXPECT_EQ(none[0]["text"], "applied. screenshot targets now available: ");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<CaptureRequest::UiState>(seen[0].kind).action, capture::UiAction::close_flyout);
  EXPECT_EQ(std::get<CaptureRequest::UiState>(seen[0].kind).tile_id, "t");
  EXPECT_EQ(std::get<CaptureRequest::UiState>(seen[0].kind).group, std::nullopt);

  // open_flyout without a tile is refused before anything is sent.
  seen.clear();
  // A missing, an empty and a null tileId are all treated as no tile. The arguments decode well,
  // so the message is the tool's own and tells the caller where to find an id.
  for (json args : {json{{"action", "open_flyout"}}, json{{"action", "open_flyout"}, {"tileId", ""}},
                    json{{"action", "open_flyout"}, {"tileId", nullptr}}}) {
    auto e = failed(call("bar_ui_state", args, answering(CaptureAnswer{CaptureAnswer::UiState{}})));
    EXPECT_EQ(e.code, kInvalidParams);
    EXPECT_EQ(e.message, "open_flyout needs a tileId \u2014 take one from bar_get_state");
  }
  // These fail earlier, in decoding, and get the general text. `seen` was cleared before the first
  // of the two loops, so the check at the end covers both.
  for (json args : {json::object(), json{{"action", "open"}}, json{{"action", "open_flyout"}, {"tileId", 3}}}) {
    auto e = failed(call("bar_ui_state", args, answering(CaptureAnswer{CaptureAnswer::UiState{}})));
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
  EXPECT_TRUE(seen.empty());
}

// A port that takes the request and never answers: both tools give up 10 s after the send.
TEST(CaptureToolsDeadline, SilentPortTimesOutTenSecondsAfterTheSend) {
  // The tool functions are called directly and not through their routes, because only here can a
  // manual clock be passed in. Ten seconds then pass without any real waiting.
  for (bool screenshot : {true, false}) {
    boost::asio::io_context io;
    runtime::ManualClock clock;
    auto channel = capture::open_capture_channel();
    // Empty while the tool is still waiting. Once it holds a value, the inner one tells success
    // from error.
    std::optional<std::expected<ContentResult, RpcError>> result;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          if (screenshot) {
            auto asking = bar_screenshot(channel.sender, BarScreenshotParams{}, clock);
            result = co_await std::move(asking);
          } else {
            auto asking = bar_ui_state(channel.sender, BarUiStateParams{capture::UiAction::close_settings, {}, {}}, clock);
            result = co_await std::move(asking);
          }
        },
        boost::asio::detached);
    // Runs the tool until it has sent its request and has nothing left to do but wait.
    io.poll();
    EXPECT_EQ(channel.sender->queue().size(), 1u);  // taken by nobody, answered by nobody
    // One millisecond short of the limit, so the tool must still be waiting after this.
    clock.advance(9999ms);
    // A poll that runs out of work leaves the context stopped, and a stopped context runs nothing
    // until it is restarted.
    io.restart();
    io.poll();
    EXPECT_FALSE(result);
    // Now exactly 10000 ms have passed, which is already enough: the limit itself counts as too
    // late.
    clock.advance(1ms);
    io.restart();
    io.poll();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().code, kInternalError);
    EXPECT_EQ(result->error().message, "the bar did not answer within 10s");
  }
}

}  // namespace
}  // namespace plivor::mcp
