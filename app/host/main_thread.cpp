#include "app/host/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plivor::app::host {

namespace {
std::atomic<std::thread::id> main_id{};

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (...) {
    // Nothing may escape into the main loop; callers catch and report their own failures.
  }
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void mark_main_thread() { main_id = std::this_thread::get_id(); }
bool on_main_thread() { return main_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  // An idle-priority-default source rather than g_main_context_invoke, which would run the
  // closure inside this call when posted from the main thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy);
}

void run_on_main(const std::function<void()>& fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  post_to_main([&] {
    try {
      fn();
    } catch (...) {
    }
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

}  // namespace plivor::app::host
