/*
 * Limits repeated notices by keeping, per key, the time last said and the counts gathered since,
 * all under one mutex.
 */
#include "core/logging/counted_notice.hpp"

#include <utility>

namespace plivor::logging {

std::optional<CountedNotice::Due> CountedNotice::note(std::string_view key, std::uint64_t amount, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::string name(key);
  // Past the bound every key starts over: each is then said once more, never lost.
  if (entries_.size() >= max_keys_ && !entries_.contains(name)) entries_.clear();
  auto [it, fresh] = entries_.try_emplace(std::move(name));
  Entry& e = it->second;
  ++e.unsaid.times;
  e.unsaid.amount += amount;
  // With a 10 s interval, happenings at 0, 3 and 12 s give a Due of times 1, then nothing, then
  // times 2.
  if (!fresh && now - e.said < interval_) return std::nullopt;
  e.said = now;
  return std::exchange(e.unsaid, Due{});
}

void warn_counted(CountedNotice& notice, std::string_view target, std::string_view message, std::string_view amount_name,
                  std::uint64_t amount) {
  // The empty key makes all calls with the same notice share one entry.
  if (auto due = notice.note({}, amount))
    warn(target, message, {{amount_name, due->amount}, {"times", due->times}});
  else
    debug(target, message, {{amount_name, amount}, {"counted", true}});
}

}  // namespace plivor::logging
