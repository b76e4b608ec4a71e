/*
 * Pins the exact script text for raw and JSON bodies, then checks delivery through a fake view
 * that records scripts and can refuse them. The capture shows that only the refused message logs
 * an error, while delivery returns true either way.
 */
#include "app/frame_ipc/frame_channel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/logging/capture.hpp"

namespace plivor::app::frame_ipc {
namespace {

using host::ChannelBody;

TEST(FrameChannel, WritesThePayloadAndTheScript) {
  struct Case {
    ChannelBody body;
    std::uint32_t id;
    std::size_t index;
    const char* script;
  };
  // The first body passes its length because a string built from the bare literal would end at the
  // leading zero byte. The largest 32-bit id and 64-bit index must print in full, neither negative
  // nor cut short.
  const Case cases[] = {
      {ChannelBody::raw(std::string("\x00\x07\xff", 3)), 7, 0, "run(7, {message:new Uint8Array([0,7,255]).buffer,index:0})"},
      {ChannelBody::raw(""), 1, 1, "run(1, {message:new Uint8Array([]).buffer,index:1})"},
      {ChannelBody::raw("\x10\x64"), 2, 2, "run(2, {message:new Uint8Array([16,100]).buffer,index:2})"},
      {ChannelBody::json(R"("say \"hi\"\n")"), 4294967295u, 12, R"(run(4294967295, {message:"say \"hi\"\n",index:12}))"},
      {ChannelBody::json(R"({"a":[1,2]})"), 0, 18446744073709551615ull,
       R"(run(0, {message:{"a":[1,2]},index:18446744073709551615}))"},
  };
  for (const Case& c : cases) EXPECT_EQ(channel_delivery_script("run", c.id, c.index, c.body), c.script);
}

class RecordingView final : public host::ChannelWebView {
 public:
  const std::string& label() const override { return label_; }
  std::string callback_runner() const override { return "run"; }
  std::expected<void, std::string> evaluate(const std::string& script) override {
    // Recorded before the refusal check, so a refused script still counts in `scripts`.
    scripts.push_back(script);
    if (refusal) return std::unexpected(*refusal);
    return {};
  }
  std::vector<std::string> scripts;
  // While set, every evaluation fails with this text, until the test resets it.
  std::optional<std::string> refusal;

 private:
  std::string label_ = "bar";
};

TEST(FrameChannel, EveryMessageIsHandledAndARefusalIsLogged) {
  logging::ScopedCapture capture;
  RecordingView view;
  EXPECT_TRUE(deliver_frame_channel_message(view, 3, 0, ChannelBody::json("1")));
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(view.scripts[0], "run(3, {message:1,index:0})");
  EXPECT_TRUE(capture.events().empty());

  view.refusal = "the web view of window `bar` is gone";
  EXPECT_TRUE(deliver_frame_channel_message(view, 3, 1, ChannelBody::json("2")));
  // The lookup repeats the logged message word for word, so the two texts must change together.
  const auto errors =
      capture.find(frame_ipc_target, "a channel message to the web view was dropped; retry the action and inspect the web view error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, logging::Level::error);
  EXPECT_EQ(*errors[0].field("error"), "the web view of window `bar` is gone");
  // The next message goes out as usual.
  view.refusal.reset();
  EXPECT_TRUE(deliver_frame_channel_message(view, 3, 2, ChannelBody::json("3")));
  // Three, not two: the refused script was recorded as well.
  EXPECT_EQ(view.scripts.size(), 3u);
}

}  // namespace
}  // namespace plivor::app::frame_ipc
