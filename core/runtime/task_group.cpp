/*
 * Counts a service's tasks in and out and ends them together. enter() raises the count before the
 * task is spawned, and the Leave held in its coroutine frame lowers it; stop() waits for zero,
 * first for the grace, then again after aborting.
 */
#include "core/runtime/task_group.hpp"

#include <algorithm>

namespace plivor::runtime {

TaskGroup::TaskGroup(Runtime& runtime, std::chrono::milliseconds grace, std::chrono::milliseconds deadline)
    : runtime_(runtime), grace_(grace), deadline_(deadline) {}

TaskGroup::~TaskGroup() { stop(); }

TaskGroup::Leave::~Leave() {
  {
    std::lock_guard lock(count->mutex);
    --count->running;
  }
  count->cv.notify_all();
}

std::shared_ptr<TaskGroup::Leave> TaskGroup::enter() {
  {
    std::lock_guard lock(count_->mutex);
    ++count_->running;
  }
  // Leave shares ownership of the count, so a frame that outlives the group can still count itself
  // out.
  return std::shared_ptr<Leave>(new Leave{count_});
}

void TaskGroup::track(const std::shared_ptr<detail::TaskStateBase>& task) {
  bool abort_now = false;
  {
    std::lock_guard lock(mutex_);
    // stop() has already taken the list, so its abort loop would miss this task.
    if (stopping_) {
      abort_now = true;
    } else {
      // Finished tasks are pruned now and then so a long run does not grow the list.
      if (tasks_.size() >= 64 && tasks_.size() == tasks_.capacity())
        std::erase_if(tasks_, [](const auto& w) { return w.expired(); });
      tasks_.push_back(task);
    }
  }
  if (abort_now) task->abort();
}

std::size_t TaskGroup::running() const {
  std::lock_guard lock(count_->mutex);
  return count_->running;
}

bool TaskGroup::wait_until_empty(std::chrono::milliseconds deadline) {
  std::unique_lock lock(count_->mutex);
  return count_->cv.wait_for(lock, deadline, [this] { return count_->running == 0; });
}

bool TaskGroup::stop() {
  std::vector<std::weak_ptr<detail::TaskStateBase>> tasks;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks.swap(tasks_);
  }
  token_.cancel();
  // With a zero grace this still checks the count once, so an empty group returns true.
  if (wait_until_empty(grace_)) return true;
  for (auto& weak : tasks) {
    if (auto task = weak.lock()) task->abort();
  }
  (void)wait_until_empty(deadline_);
  return false;
}

}  // namespace plivor::runtime
