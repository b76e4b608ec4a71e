// Window and run events of the real host: a close that is prevented keeps the window, one that
// is not destroys it and the host lets go of it; every destroy is told; focus is told; the loop
// ends with the code asked for, and the exit event comes once.
#include "app/host/desktop_host.hpp"

#include "app/host/tests/support/host_test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace plivor::app;
using namespace plivor::app::host;
using namespace plivor::app::host::testing;

struct Seen {
  std::string label;
  WindowEventKind kind;
  bool focused;
};

class HostEvents : public HostTest {
 protected:
  void SetUp() override {
    start(context::host_fixture_pages(), [this](HostConfig& config) {
      config.on_window_event = [this](WindowEvent& event) {
        if (event.kind == WindowEventKind::close_requested && event.label == "settings") event.prevent_close();
        seen_.push_back({event.label, event.kind, event.focused});
      };
      config.on_run_event = [this](RunEvent) { ++exits_; };
    });
  }

  GtkWindow* toplevel(const std::string& label) { return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view(label)))); }
  bool saw(const std::string& label, WindowEventKind kind) const {
    for (const auto& s : seen_)
      if (s.label == label && s.kind == kind) return true;
    return false;
  }
  int count(WindowEventKind kind) const {
    int n = 0;
    for (const auto& s : seen_) n += s.kind == kind;
    return n;
  }

  std::vector<Seen> seen_;
  int exits_ = 0;
};

TEST_F(HostEvents, CloseRequestsDestroysAndFocus) {
  ASSERT_TRUE(host_->create_window(window("settings", "index.html")));
  ASSERT_TRUE(host_->create_window(window("notifications", "index.html")));
  ASSERT_TRUE(host_->create_window(window("overlay", "index.html")));
  host_->show("settings");
  host_->show("notifications");

  gtk_window_close(toplevel("settings"));
  ASSERT_TRUE(run_until([&] { return saw("settings", WindowEventKind::close_requested); }, std::chrono::seconds(20)));
  gtk_window_close(toplevel("notifications"));
  ASSERT_TRUE(run_until([&] { return saw("notifications", WindowEventKind::destroyed); }, std::chrono::seconds(20)));
  EXPECT_TRUE(host_->has_window("settings")) << "its close was prevented";
  EXPECT_FALSE(saw("settings", WindowEventKind::destroyed));
  EXPECT_TRUE(saw("notifications", WindowEventKind::close_requested));
  EXPECT_FALSE(host_->has_window("notifications")) << "the host let go of a window closed from outside";
  // What the host no longer has is harmless to ask for, and the label can be built again.
  host_->close("notifications");
  host_->show("notifications");
  ASSERT_TRUE(host_->create_window(window("notifications", "index.html")));

  // A close by the program is told as a destroy too.
  host_->close("overlay");
  EXPECT_TRUE(saw("overlay", WindowEventKind::destroyed));
  EXPECT_FALSE(host_->has_window("overlay"));
  EXPECT_EQ(count(WindowEventKind::destroyed), 2);

  gtk_window_present(toplevel("settings"));
  EXPECT_TRUE(run_until(
      [&] {
        for (const auto& s : seen_)
          if (s.label == "settings" && s.kind == WindowEventKind::focus_changed && s.focused) return true;
        return false;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(exits_, 0);
}

TEST_F(HostEvents, ExitWithACodeFromAnyThread) {
  ASSERT_TRUE(host_->create_window(window("bar", "index.html")));
  std::thread([host = host_.get()] {
    host->exit(3);
    host->exit(5);  // the first request's code holds
  }).join();
  EXPECT_EQ(host_->run(), 3);
  EXPECT_EQ(exits_, 1);
  EXPECT_FALSE(host_->restart_requested());
}

TEST_F(HostEvents, RestartEndsTheLoopWithZero) {
  std::thread([host = host_.get()] { host->restart(); }).join();
  EXPECT_EQ(host_->run(), 0);
  EXPECT_TRUE(host_->restart_requested());
  EXPECT_EQ(exits_, 1);
}

}  // namespace
