/*
 * Keeps website icon runs one at a time with two pieces of state under one mutex: a flag that a
 * run is going and a single slot for the pages of the next. A start either posts a job or fills
 * the slot. The job looks at the slot before it gives up the flag, so pages that arrive during a
 * run are fetched by the same job.
 */
#include "app/icons/website_icon_runs.hpp"

#include "core/logging/log.hpp"

namespace plivor::app::icons {

std::shared_ptr<WebsiteIconRuns> WebsiteIconRuns::create(std::filesystem::path folder, IconEventEmitter emit, Post post,
                                                         http_util::Seam seam) {
  return std::make_shared<WebsiteIconRuns>(std::move(folder), std::move(emit), std::move(post), std::move(seam));
}

WebsiteIconRuns::WebsiteIconRuns(std::filesystem::path folder, IconEventEmitter emit, Post post, http_util::Seam seam)
    : folder_(std::move(folder)), emit_(std::move(emit)), post_(std::move(post)), seam_(std::move(seam)) {}

void WebsiteIconRuns::start(const std::vector<config::ShortcutEntry>& pinned) {
  auto pages = website_icon_pages(pinned);
  if (pages.empty() || stopping_) return;
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      // The newest pages replace an older waiting run: it would only fetch less.
      waiting_ = std::move(pages);
      return;
    }
    running_ = true;
  }
  // The job holds a shared pointer to this object, so the object outlives it; start() therefore
  // needs an object owned by a shared_ptr, as create() makes it.
  post_([self = shared_from_this(), pages = std::move(pages)]() mutable { self->run(std::move(pages)); });
}

void WebsiteIconRuns::run(std::vector<std::string> pages) {
  for (;;) {
    try {
      (void)run_website_icon_fetcher(folder_, pages, emit_, seam_, &stopping_);
    } catch (const std::exception& e) {
      logging::warn(icons_target, "website icon run failed", {{"error", e}});
    }
    // Reading the slot and clearing the flag under one lock leaves no gap in which start() could
    // fill the slot after the job has decided to end.
    std::lock_guard lock(mutex_);
    if (!waiting_ || stopping_) {
      running_ = false;
      idle_.notify_all();
      return;
    }
    pages = std::move(*waiting_);
    waiting_.reset();
  }
}

void WebsiteIconRuns::stop() {
  stopping_ = true;
  std::lock_guard lock(mutex_);
  waiting_.reset();
}

void WebsiteIconRuns::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

}  // namespace plivor::app::icons
