#include "app/commands/files.hpp"

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"

namespace plivor::app::commands {
namespace {

TEST(ReplyFileDialog, HandsTheChoiceOverOnceOrDropsItQuietly) {
  logging::ScopedCapture capture;
  {
    auto [tx, rx] = FileDialogChannel::create();
    reply_file_dialog(std::move(tx), std::filesystem::path("/home/me/mine.json"));
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, FileDialogResult(std::filesystem::path("/home/me/mine.json")));
    EXPECT_EQ(rx.try_recv().error(), runtime::OneShotError::Taken);
  }
  {
    auto [tx, rx] = FileDialogChannel::create();
    reply_file_dialog(std::move(tx), std::nullopt);  // cancelled
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, FileDialogResult());
  }
  EXPECT_TRUE(capture.find(files_target, "file dialog caller closed").empty());
  {
    auto [tx, rx] = FileDialogChannel::create();
    { auto gone = std::move(rx); }  // the waiting command was dropped
    reply_file_dialog(std::move(tx), std::filesystem::path("/x.json"));
  }
  const auto closed = capture.find(files_target, "file dialog caller closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].level, logging::Level::debug);
  EXPECT_TRUE(closed[0].fields.empty());
}

}  // namespace
}  // namespace plivor::app::commands
