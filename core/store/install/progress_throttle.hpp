// Thinning of one install's progress reports before they reach the windows: the first download
// report always passes, later ones only after at least 256 KiB more arrived; every other phase
// passes. One per installing call; the lock is held while the report is handed on, so the
// reports of one install reach the windows in the order the install made them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/store/view.hpp"

namespace plivor::store {

inline constexpr std::uint64_t progress_download_step = 262'144;

class ProgressThrottle {
 public:
  // Hands `progress` to `emit` unless it is a download report too close to the last one passed.
  void report(const InstallProgress& progress, const std::function<void(const InstallProgress&)>& emit);

 private:
  std::mutex mutex_;
  std::uint64_t last_received_ = 0;
};

}  // namespace plivor::store
