/*
 * Starts a named, detached pthread around a function, so nobody can join it or collect a result.
 * Name and body travel in a heap-allocated Start: the caller owns it until pthread_create
 * succeeds, then the new thread does and frees it when the body ends.
 */
#include "core/providers/worker_thread.hpp"

#include <pthread.h>

#include <cstring>

namespace plivor::providers {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  // The system keeps 15 bytes of a name and refuses a longer one whole.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> start_detached_thread(const char* name, std::function<void()> body) {
  auto start = std::make_unique<Start>(Start{name, std::move(body)});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // The thread may have freed the block already, so the pointer is let go without being touched.
  start.release();
  return {};
}

}  // namespace plivor::providers
