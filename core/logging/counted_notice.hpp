// A notice that a flood would repeat line after line: said the first time for its key, then at
// most once an interval with how often it happened (and the sum of what it counts) since it was
// last said. Any thread may call it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/logging/log.hpp"

namespace plivor::logging {

class CountedNotice {
 public:
  using Clock = std::chrono::steady_clock;
  // What to say now: how many times it happened and the sum of their amounts since last said.
  struct Due {
    std::uint64_t times = 0;
    std::uint64_t amount = 0;
  };

  explicit CountedNotice(Clock::duration interval, std::size_t max_keys = 4096) : interval_(interval), max_keys_(max_keys) {}

  // Records one happening; a value when it is to be said now, nothing while it is counted.
  std::optional<Due> note(std::string_view key = {}, std::uint64_t amount = 1, Clock::time_point now = Clock::now());

 private:
  struct Entry {
    Clock::time_point said;
    Due unsaid;
  };
  Clock::duration interval_;
  std::size_t max_keys_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// One happening of a counted warning: said at warn when due, with `amount_name` the sum of the
// amounts and "times" how often it happened since it was last said; at debug while it is counted.
void warn_counted(CountedNotice& notice, std::string_view target, std::string_view message, std::string_view amount_name,
                  std::uint64_t amount);

}  // namespace plivor::logging
