// The store-client slot: the builder step releases a handle already held, the server state holds
// its own reference, and every store tool's first step answers -32603 while none is attached.
#include <gtest/gtest.h>

#include "core/mcp/store_client_slot.hpp"
#include "core/mcp/tests/test_tools.hpp"

namespace plivor::mcp {
namespace {

class FakeStoreClient : public store::StoreClient {};

TEST(StoreClientSlot, EmptySlotAnswersInternalErrorWithoutData) {
  const McpServer server = testing::test_server();
  const auto client = require_store_client(server);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().code, -32603);
  EXPECT_EQ(client.error().message, "the Community Store client is not available");
  EXPECT_FALSE(client.error().data.has_value());
}

TEST(StoreClientSlot, AttachingReleasesThePreviousHandle) {
  auto first = std::make_shared<FakeStoreClient>();
  auto second = std::make_shared<FakeStoreClient>();
  std::weak_ptr<store::StoreClient> first_seen = first;
  std::weak_ptr<store::StoreClient> second_seen = second;
  {
    McpServer server = testing::test_server().with_store_client(std::move(first));
    EXPECT_EQ(require_store_client(server).value().get(), first_seen.lock().get());
    server = std::move(server).with_store_client(second);
    EXPECT_TRUE(first_seen.expired()) << "the slot's reference was the last one";
    EXPECT_EQ(require_store_client(server).value(), second);
    second.reset();
    EXPECT_FALSE(second_seen.expired()) << "the server state keeps its own reference";
  }
  EXPECT_TRUE(second_seen.expired());
}

}  // namespace
}  // namespace plivor::mcp
