/*
 * Bounds the number of open connections and decides which one gives way. An admission drops
 * finished tasks, looks for a replaceable connection when still at the limit, and returns a fresh
 * state that add() later stores with its task. The states are atomics written by the connections
 * and read here under the table's lock, backed by a look at the socket itself. Refused connections
 * are counted apart from the stored ones.
 */
#include "core/local_server/connection_table.hpp"

#include "core/logging/log.hpp"

#include <algorithm>
#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace plivor::local_server {

using Clock = std::chrono::steady_clock;

// With 1000 wanted, 1512 descriptors are needed. A soft limit of 1024 under a hard one of 4096 is
// raised to 1512 and gives 1000; with a hard limit of 1024 the result is 1024 - 512 = 512, and
// with 400 it is 0.
std::size_t descriptor_room(std::size_t wanted) {
  // Windows, plugin pipes, files and the web process's sockets take their share beside the servers.
  constexpr rlim_t others = 512;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  const rlim_t need = others + static_cast<rlim_t>(wanted);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
    // Taken over only when the system accepted it, so the result below rests on the limit really
    // in force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need) return wanted;
  // What is left after the others' share: a bound above it would take descriptors the plugins'
  // pipes and the windows need.
  return limit.rlim_cur > others ? static_cast<std::size_t>(limit.rlim_cur - others) : 0;
}

Arrived arrived(int fd) {
  if (fd < 0) return Arrived::nothing;
  char byte;
  // Peeking leaves the byte for the connection's own read, and the call does not block, which
  // matters because it runs under the table's lock.
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return Arrived::bytes;
  if (n == 0) return Arrived::closed;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Arrived::nothing : Arrived::closed;
}

// The kernel reports the milliseconds since the last acknowledgement, which are taken off the
// present: 250 gives a quarter of a second ago, 90000 is cut to 60000.
Clock::time_point last_heard(int fd) {
  const auto now = Clock::now();
  tcp_info info{};
  socklen_t size = sizeof info;
  if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return now;
  // Bounded: a clock the kernel counts in its own ticks is not trusted past a minute.
  return now - std::min(std::chrono::milliseconds(info.tcpi_last_ack_recv), std::chrono::milliseconds(60000));
}

void ConnectionState::awaiting_head() {
  // The time is stored before the flag. In the other order, a table reading in between would pair
  // the new wait with an old time and could replace a connection that has just begun to wait.
  since_.store(Clock::now().time_since_epoch().count());
  waiting_.store(true);
}

Clock::time_point ConnectionState::waiting_since() const { return Clock::time_point(Clock::duration(since_.load())); }

Clock::time_point ConnectionState::last_request() const {
  return Clock::time_point(Clock::duration(last_request_.load()));
}

// The socket is looked at last, so the system call is made only for connections past their grace.
// A peer that has closed counts as replaceable, as does a connection without a watched socket.
bool ConnectionState::replaceable(Clock::time_point now, std::chrono::milliseconds first,
                                  std::chrono::milliseconds idle) const {
  return waiting_.load() && now - waiting_since() >= (served_.load() ? idle : first) &&
         arrived(fd_.load()) != Arrived::bytes;
}

ConnectionTable::ConnectionTable(std::string_view log_target, std::size_t limit, std::chrono::milliseconds grace)
    : ConnectionTable(log_target, limit, grace, grace) {}

ConnectionTable::ConnectionTable(std::string_view log_target, std::size_t limit, std::chrono::milliseconds grace,
                                 std::chrono::milliseconds idle_grace)
    : target_(log_target), limit_(std::max<std::size_t>(limit, 1)), grace_(grace), idle_grace_(idle_grace) {}

std::shared_ptr<ConnectionState> ConnectionTable::admit() {
  if (auto state = try_admit(true)) return state;
  // Each of the two calls takes the lock itself; the mutex is not recursive, so it must not be
  // held here.
  refuse();
  return nullptr;
}

std::shared_ptr<ConnectionState> ConnectionTable::try_admit(bool may_replace) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  drop_finished(now);
  if (entries_.size() >= limit_) {
    if (!may_replace) return nullptr;
    // The end iterator stands for "none found yet". On equal times the earlier entry is kept.
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!it->state->replaceable(now, grace_, idle_grace_)) continue;
      if (oldest == entries_.end() || it->state->last_request() < oldest->state->last_request()) oldest = it;
    }
    if (oldest == entries_.end()) return nullptr;
    oldest->task.abort();
    entries_.erase(oldest);
  }
  // A single refusal was already logged by refuse(), so the count is worth a line from two on.
  if (refused_in_burst_ > 1) {
    logging::warn(target_, "admitting new connections again after refusing some",
                  {{"refused", refused_in_burst_}, {"limit", static_cast<std::uint64_t>(limit_)}});
  }
  refusing_ = false;
  refused_in_burst_ = 0;
  // The new state is not in the table until add(), so it does not count yet: at 7 of 8, two
  // admissions without an add() between them would both succeed and lead to 9.
  return std::make_shared<ConnectionState>();
}

void ConnectionTable::refuse() {
  std::lock_guard lock(mutex_);
  if (!refusing_) {
    refusing_ = true;
    logging::warn(target_, "refusing new connections: every open connection is serving a request",
                  {{"limit", static_cast<std::uint64_t>(limit_)}});
  }
  ++refused_in_burst_;
}

bool ConnectionTable::has_room() {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  drop_finished(now);
  if (entries_.size() < limit_) return true;
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.state->replaceable(now, grace_, idle_grace_); });
}

// Finished tasks not yet dropped still count here, as this call does not remove them.
bool ConnectionTable::full() {
  std::lock_guard lock(mutex_);
  return note_full(Clock::now());
}

bool ConnectionTable::full_since(Clock::time_point since) {
  std::lock_guard lock(mutex_);
  // The first call also updates the noted time, and so has to come before the comparison.
  return note_full(Clock::now()) || last_full_ >= since;
}

// The caller must hold the lock.
bool ConnectionTable::note_full(Clock::time_point now) {
  const bool full = entries_.size() >= limit_;
  if (full) last_full_ = now;
  return full;
}

void ConnectionTable::drop_finished(Clock::time_point now) {
  note_full(now);  // full until these are dropped
  std::erase_if(entries_, [](const Entry& e) { return e.task.is_finished(); });
}

void ConnectionTable::add(std::shared_ptr<ConnectionState> state, runtime::TaskHandle<void> task) {
  std::lock_guard lock(mutex_);
  entries_.push_back({std::move(state), std::move(task)});
  note_full(Clock::now());
}

// The handles are moved out under the lock, so the caller can deal with the tasks without holding
// it.
std::vector<runtime::TaskHandle<void>> ConnectionTable::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<runtime::TaskHandle<void>> out;
  out.reserve(entries_.size());
  for (auto& e : entries_) out.push_back(std::move(e.task));
  entries_.clear();
  return out;
}

std::size_t ConnectionTable::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool ConnectionTable::begin_refusal() {
  std::lock_guard lock(mutex_);
  // A quarter of the limit plus one: 8 allows 3 answers at a time, and a limit of 1 still allows
  // one.
  if (refusals_ >= limit_ / 4 + 1) return false;
  ++refusals_;
  return true;
}

// Must be paired with a begin_refusal() that returned true; the counter is unsigned, and one call
// too many at zero would wrap it and block later refusals.
void ConnectionTable::end_refusal() {
  std::lock_guard lock(mutex_);
  --refusals_;
}

}  // namespace plivor::local_server
