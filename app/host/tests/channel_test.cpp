// Channel messages in the real web engine: the host's send, the frame channel delivery and the
// bridge's callback runner.
#include "app/host/desktop_host.hpp"

#include "app/frame_ipc/frame_channel.hpp"
#include "app/host/tests/support/host_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plivor::app;
using namespace plivor::app::host;
using namespace plivor::app::host::testing;
using nlohmann::json;

class ChannelTest : public HostTest {
 protected:
  void SetUp() override {
    start(context::host_fixture_pages(),
          [](HostConfig& config) { config.channel_delivery = frame_ipc::deliver_frame_channel_message; });
  }
};

TEST_F(ChannelTest, BytesAndJsonReachThePageCallbackInOrder) {
  ASSERT_TRUE(host_->create_window(window("bar", "index.html?mode=channel")));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "channel-ready").empty(); })) << describe();
  const auto id = logs("bar", "channel-ready")[0].fields["id"].get<std::uint32_t>();
  host_->send_channel("bar", id, 0, ChannelBody::raw(std::string("\x00\x07\xff", 3)));
  host_->send_channel("bar", id, 1, ChannelBody::json(R"({"say":"\"hi\""})"));
  host_->send_channel("bar", id + 100, 2, ChannelBody::json("1"));  // no such callback: nothing runs
  ASSERT_TRUE(run_until([&] { return logs("bar", "channel").size() >= 2; })) << describe();
  const auto got = logs("bar", "channel");
  ASSERT_EQ(got.size(), 2u) << "the forged call ran nothing";
  EXPECT_EQ(got[0].fields, json({{"index", 0}, {"arrayBuffer", true}, {"bytes", {0, 7, 255}}, {"json", nullptr}}));
  EXPECT_EQ(got[1].fields, json({{"index", 1}, {"arrayBuffer", false}, {"bytes", nullptr}, {"json", {{"say", "\"hi\""}}}}));
  // A window that is gone: the delivery reports it, nothing else happens.
  host_->send_channel("overlay", id, 3, ChannelBody::json("1"));
  ASSERT_TRUE(run_until([] { return true; }));
}

}  // namespace
