/*
 * Runs a FileNotifier on real temporary folders and checks the kind, change and path of the events
 * it delivers, then how a drop or a runtime stop ends them. Deliveries come on another thread, so
 * they are collected in a list behind a mutex, and the test thread changes a file and waits on a
 * condition variable for a matching entry. Checks that something did not arrive come after a wait
 * for another event or a short sleep. The recorder and the runtime are declared before the
 * notifier that uses them, so they outlive it.
 */
#include "core/files/file_notifier.hpp"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::files {
namespace {

namespace fs = std::filesystem;
using Kind = FileEvent::Kind;
using Change = FileEvent::Change;

// Every event the notifier delivered, awaited from the test thread.
class Recorded {
 public:
  // The returned handler captures `this`, so the recorder must outlive each notifier that holds
  // it.
  FileNotifier::Handler handler() {
    return [this](const Notification& n) {
      std::lock_guard lock(mutex_);
      // A notification that holds something other than a FileEvent is not stored; it still wakes
      // the waiter, which finds no match and sleeps on.
      if (const auto* e = std::get_if<FileEvent>(&n)) events_.push_back(*e);
      cv_.notify_all();
    };
  }
  // Waits (bounded) for an event of that kind and change whose path is `path`.
  bool saw(Kind kind, Change change, const fs::path& path) {
    std::unique_lock lock(mutex_);
    // The predicate scans the list from its start each time, so an event that came before the call
    // counts too. Nothing is taken out, and one event can satisfy several calls. After 10 seconds
    // without a match the result is false.
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      // The change is compared for modify events only; the `Change::any` passed with create and
      // remove plays no part.
      for (const auto& e : events_)
        if (e.kind == kind && (kind != Kind::modify || e.change == change))
          for (const auto& p : e.paths)
            if (p == path) return true;
      return false;
    });
  }
  // Looks at what has arrived so far and does not wait, so call it after `saw` has confirmed a
  // later change.
  bool saw_anything_under(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    // The added slash keeps a sibling out: for `sub`, the path `sub/nested.txt` matches, while
    // `subway/x` and `sub` itself do not.
    for (const auto& e : events_)
      for (const auto& p : e.paths)
        if (p.string().starts_with(folder.string() + "/")) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<FileEvent> events_;
};

// Append mode creates a missing file. The temporary stream closes at the end of the statement, so
// the text has reached the file before the function returns.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

TEST(FileNotifier, RecursiveModeFollowsFoldersCreatedLaterWithTheChangeKinds) {
  runtime::Runtime rt({1, 1});
  TempDir root("plivor-notify");
  fs::create_directories(root.path() / "old" / "deep");
  Recorded recorded;
  auto notifier = FileNotifier::watch_folder(rt.executor(), root.path(), recorded.handler(), FileNotifier::Depth::recursive);
  ASSERT_TRUE(notifier) << notifier.error();

  write(root.path() / "old" / "deep" / "a.txt", "x");
  EXPECT_TRUE(recorded.saw(Kind::create, Change::any, root.path() / "old" / "deep" / "a.txt"));
  EXPECT_TRUE(recorded.saw(Kind::modify, Change::data, root.path() / "old" / "deep" / "a.txt"));

  // A folder made after the watch began, and one below it made before its own watch existed.
  fs::create_directories(root.path() / "new" / "inner");
  write(root.path() / "new" / "inner" / "b.txt", "y");
  EXPECT_TRUE(recorded.saw(Kind::create, Change::any, root.path() / "new" / "inner" / "b.txt"));

  ::chmod((root.path() / "new" / "inner" / "b.txt").c_str(), 0600);
  EXPECT_TRUE(recorded.saw(Kind::modify, Change::metadata, root.path() / "new" / "inner" / "b.txt"));

  // A rename is expected as a modify event with the name change, for the old path and for the new
  // one. `saw` searches the paths of every event, so one event holding both passes as well as two
  // events.
  fs::rename(root.path() / "new" / "inner" / "b.txt", root.path() / "new" / "inner" / "c.txt");
  EXPECT_TRUE(recorded.saw(Kind::modify, Change::name, root.path() / "new" / "inner" / "b.txt"));
  EXPECT_TRUE(recorded.saw(Kind::modify, Change::name, root.path() / "new" / "inner" / "c.txt"));

  // A folder moved in keeps being watched under its new name.
  fs::rename(root.path() / "old", root.path() / "moved");
  // `deep` was already watched as `old/deep`; the event must now carry the path below `moved`.
  write(root.path() / "moved" / "deep" / "d.txt", "z");
  EXPECT_TRUE(recorded.saw(Kind::create, Change::any, root.path() / "moved" / "deep" / "d.txt"));

  fs::remove(root.path() / "moved" / "deep" / "d.txt");
  EXPECT_TRUE(recorded.saw(Kind::remove, Change::any, root.path() / "moved" / "deep" / "d.txt"));
}

TEST(FileNotifier, FolderModeAndLinksStayOutOfTheTree) {
  runtime::Runtime rt({1, 1});
  TempDir root("plivor-notify");
  TempDir outside("plivor-notify-out");
  fs::create_directories(root.path() / "sub");
  // The link inside the tree leads to a folder outside it, so a recursive walk that followed links
  // would report `link/far.txt`.
  fs::create_directory_symlink(outside.path(), root.path() / "link");
  Recorded flat;
  Recorded deep;
  // The depth is left out here, which must mean the folder alone, without `sub`.
  auto folder_only = FileNotifier::watch_folder(rt.executor(), root.path(), flat.handler());
  auto recursive = FileNotifier::watch_folder(rt.executor(), root.path(), deep.handler(), FileNotifier::Depth::recursive);
  ASSERT_TRUE(folder_only && recursive);

  // The writes that must stay unseen by one watcher or both come before `top.txt`, so their events
  // have had their chance to arrive once the one for `top.txt` is there.
  write(root.path() / "sub" / "nested.txt", "x");
  write(outside.path() / "far.txt", "x");
  write(root.path() / "top.txt", "x");
  EXPECT_TRUE(flat.saw(Kind::modify, Change::data, root.path() / "top.txt"));
  EXPECT_TRUE(deep.saw(Kind::modify, Change::data, root.path() / "top.txt"));
  EXPECT_TRUE(deep.saw(Kind::modify, Change::data, root.path() / "sub" / "nested.txt"));
  EXPECT_FALSE(flat.saw_anything_under(root.path() / "sub"));
  EXPECT_FALSE(deep.saw_anything_under(root.path() / "link"));
}

TEST(FileNotifier, AMissingFolderIsTheCallersError) {
  runtime::Runtime rt({1, 1});
  Recorded recorded;
  auto notifier = FileNotifier::watch_folder(rt.executor(), "/nonexistent-plivor-folder", recorded.handler());
  // The failure comes back as the result of the call, with the system's text for the error, and
  // not through the handler.
  ASSERT_FALSE(notifier);
  EXPECT_EQ(notifier.error(), "No such file or directory");
}

// Dropping the notifier waits for a delivery under way and ends the deliveries; a runtime that
// stopped first leaves nothing to wait for.
TEST(FileNotifier, DroppingItEndsDeliveriesAndWaitsForOneUnderWay) {
  TempDir root("plivor-notify");
  runtime::Runtime rt({2, 1});
  std::mutex mutex;
  std::condition_variable cv;
  int entered = 0;
  bool leave = false;
  int after_drop = 0;
  bool dropped = false;
  // Each delivery stays inside the handler until `leave` is set, 10 seconds at most. The wait
  // releases the mutex, so the test thread can go on meanwhile.
  auto notifier = FileNotifier::watch_folder(rt.executor(), root.path(), [&](const Notification&) {
    std::unique_lock lock(mutex);
    if (dropped) ++after_drop;
    ++entered;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return leave; });
  });
  ASSERT_TRUE(notifier) << notifier.error();
  write(root.path() / "a.txt", "x");
  {
    // The drop below proves something only if a delivery is already inside the handler.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered > 0; }));
  }
  // The test thread will be blocked in `reset()`, so another thread has to let the handler go.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(mutex);
    leave = true;
    cv.notify_all();
  });
  notifier->reset();  // returns only once the handler has left
  {
    std::lock_guard lock(mutex);
    // Had `reset()` returned without waiting, `leave` would still be false, as it is set only
    // after 100 milliseconds.
    EXPECT_TRUE(leave);
    dropped = true;
  }
  release.join();
  // A change made after the drop, with time for a stray delivery to enter the handler and be
  // counted in `after_drop`.
  write(root.path() / "b.txt", "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard lock(mutex);
  EXPECT_EQ(after_drop, 0);

  Recorded recorded;
  // With the runtime's token the stop can end the pending read; the reset after it must then
  // return although the runtime no longer runs anything.
  auto outlived = FileNotifier::watch_folder(rt.executor(), root.path(), recorded.handler(),
                                             FileNotifier::Depth::folder, rt.token());
  ASSERT_TRUE(outlived);
  EXPECT_TRUE(rt.stop());
  outlived->reset();
}

// A pending read is work that holds the runtime's threads; the runtime's token ends it, so the
// runtime stops clean while the notifier still exists.
TEST(FileNotifier, TheRuntimesTokenEndsTheReadSoItsStopIsClean) {
  TempDir root("plivor-notify");
  runtime::Runtime rt({1, 1});
  Recorded recorded;
  auto notifier = FileNotifier::watch_folder(rt.executor(), root.path(), recorded.handler(),
                                             FileNotifier::Depth::folder, rt.token());
  ASSERT_TRUE(notifier) << notifier.error();
  // The notifier is still alive here, so a true result within 3 seconds means that the token alone
  // ended its read.
  EXPECT_TRUE(rt.stop(std::chrono::seconds(3)));
}

}  // namespace
}  // namespace plivor::files
