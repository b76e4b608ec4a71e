/*
 * Runs the context build on a pthread, whose stack size can be set, and joins it at once; the
 * result comes back through a job on the caller's stack.
 */
#include "app/lifecycle/context_thread.hpp"

#include <pthread.h>

#include <optional>

namespace plivor::app::lifecycle {

namespace {

constexpr std::size_t context_stack = 8u << 20;

struct ContextJob {
  std::optional<context::AppContext> context;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context.emplace(context::build_app_context(context::AssetSet(context::shell_assets())));
  } catch (...) {
    // An exception must not leave a thread's start function, so a failed build becomes an empty
    // optional, which the caller reports as an error.
    job->context.reset();
  }
  return nullptr;
}

}  // namespace

std::expected<context::AppContext, std::string> build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return std::unexpected(std::string("unable to create thread with 8MiB stack"));
  // The thread writes into job, a local here, so this function must not return before the join.
  pthread_join(thread, nullptr);
  if (!job.context) return std::unexpected(std::string("building the application context failed"));
  return std::move(*job.context);
}

}  // namespace plivor::app::lifecycle
