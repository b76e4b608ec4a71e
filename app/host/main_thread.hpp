// The one hand-off to the main thread, which alone touches GTK and WebKit objects.
#pragma once

#include <functional>

namespace plivor::app::host {

// Marks the calling thread as the main (GTK) thread. Called once by the host before its loop.
void mark_main_thread();
bool on_main_thread();

// Queues `fn` on the main loop; it runs in a later iteration, never inside this call. Any thread.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for it; inline when already there. Any thread, but
// never from a thread the main thread itself is waiting for.
void run_on_main(const std::function<void()>& fn);

}  // namespace plivor::app::host
