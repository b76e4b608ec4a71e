/*
 * Checks PlivorPaths::from_home against a table of home values: a usable one gives the data folder
 * and the logs folder in it, an unset or empty one gives an error text that is compared whole.
 */
#include "app/lifecycle/paths.hpp"

#include <gtest/gtest.h>

namespace plivor::app::lifecycle {
namespace {

TEST(PlivorPaths, FromHome) {
  const struct {
    const char* home;
    const char* data_dir;  // nullptr: an error is expected
    const char* error;
  } cases[] = {
      {"/home/ada", "/home/ada/.plivor", ""},
      {"/home/ada/", "/home/ada/.plivor", ""},
      {nullptr, nullptr, "cannot locate the data folder: HOME is not set"},
      {"", nullptr, "cannot locate the data folder: HOME is empty"},
  };
  for (const auto& c : cases) {
    const auto paths = PlivorPaths::from_home(c.home);
    if (c.data_dir == nullptr) {
      ASSERT_FALSE(paths.has_value());
      EXPECT_EQ(paths.error(), c.error);
      continue;
    }
    ASSERT_TRUE(paths.has_value()) << c.home;
    // Both sides are compared in normal form, so a home with a trailing slash must lead to the
    // same folder.
    EXPECT_EQ(paths->data_dir.lexically_normal(), std::filesystem::path(c.data_dir));
    EXPECT_EQ(paths->logs_dir.lexically_normal(), std::filesystem::path(c.data_dir) / "logs");
  }
}

}  // namespace
}  // namespace plivor::app::lifecycle
