/*
 * Drops download reports that follow the last passed one too closely; `emit` runs under the lock,
 * so it must not call report on the same throttle.
 */
#include "core/store/install/progress_throttle.hpp"

namespace plivor::store {

void ProgressThrottle::report(const InstallProgress& progress, const std::function<void(const InstallProgress&)>& emit) {
  std::lock_guard lock(mutex_);
  if (progress.phase == InstallPhase::downloading) {
    // A count that went backwards gives 0, as the unsigned subtraction would wrap. After 1000
    // passed, 200000 is dropped (step 199000) and 263144 passes (step 262144).
    const std::uint64_t step = progress.received > last_received_ ? progress.received - last_received_ : 0;
    if (last_received_ != 0 && step < progress_download_step) return;
    last_received_ = progress.received;
  }
  emit(progress);
}

}  // namespace plivor::store
