#include "core/logging/counted_notice.hpp"

#include <gtest/gtest.h>

namespace plivor::logging {
namespace {

using std::chrono::seconds;
using Due = CountedNotice::Due;

// A lagging listener under a flood: the first lag is said, later ones are counted until the
// interval has passed, then said once with their number and sum; each key on its own.
TEST(CountedNotice, SaysTheFirstThenCountsUntilTheInterval) {
  CountedNotice notice(seconds(60));
  const auto t0 = CountedNotice::Clock::time_point{} + seconds(1000);
  auto said = notice.note("a", 5, t0);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->times, 1u);
  EXPECT_EQ(said->amount, 5u);
  for (int i = 1; i < 100; ++i) EXPECT_FALSE(notice.note("a", 2, t0 + seconds(i % 59)));
  ASSERT_TRUE(notice.note("b", 1, t0 + seconds(10))) << "another key is said on its own";
  said = notice.note("a", 3, t0 + seconds(60));
  ASSERT_TRUE(said);
  EXPECT_EQ(said->times, 100u);
  EXPECT_EQ(said->amount, 99u * 2 + 3);
  EXPECT_FALSE(notice.note("a", 1, t0 + seconds(61))) << "the count starts again once said";
}

// The table of keys is bounded: past it every key starts over and is said again, none lost.
TEST(CountedNotice, KeysPastTheBoundStartOver) {
  CountedNotice notice(seconds(60), 2);
  const auto t = CountedNotice::Clock::time_point{} + seconds(5);
  EXPECT_TRUE(notice.note("a", 1, t));
  EXPECT_TRUE(notice.note("b", 1, t));
  EXPECT_FALSE(notice.note("a", 1, t));
  EXPECT_TRUE(notice.note("c", 1, t));
  EXPECT_TRUE(notice.note("a", 1, t)) << "the table was cleared for c";
}

}  // namespace
}  // namespace plivor::logging
