// Starts the website icon runs of the program: one at start-up and one after every change of the
// shortcuts section. Runs never overlap: a start while a run is going queues one more run over
// the newest pinned pages (at most one waits), so every start is still served.
//
// Threads: start() from any thread; it never waits for a run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/icons/website_icons.hpp"

namespace plivor::app::icons {

class WebsiteIconRuns : public std::enable_shared_from_this<WebsiteIconRuns> {
 public:
  // Runs a job where it may block (the runtime's blocking pool).
  using Post = std::function<void(std::function<void()>)>;

  static std::shared_ptr<WebsiteIconRuns> create(std::filesystem::path folder, IconEventEmitter emit, Post post,
                                                 http_util::Seam seam = {});

  // No pinned page: nothing starts.
  void start(const std::vector<config::ShortcutEntry>& pinned);
  // Until no run is going or waiting (tests and tools).
  void wait_idle();
  // At exit: the waiting run is dropped, the current one ends before its next request, and no
  // run starts any more.
  void stop();

  WebsiteIconRuns(std::filesystem::path folder, IconEventEmitter emit, Post post, http_util::Seam seam);

 private:
  void run(std::vector<std::string> pages);

  const std::filesystem::path folder_;
  const IconEventEmitter emit_;
  const Post post_;
  const http_util::Seam seam_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;
  std::atomic<bool> stopping_{false};
  std::optional<std::vector<std::string>> waiting_;
};

}  // namespace plivor::app::icons
