#pragma once
// The open connections of a loopback server, kept within a bound. At the bound a new connection
// takes the place of the one whose last complete request head is oldest (its accept, when it
// sent none) among those waiting for a head past their grace: one grace for a connection still
// waiting for its first head (or closing), another for one idle between requests, which its
// client may reuse at any moment; a connection whose socket holds bytes it has not read yet is
// not waiting, whatever its task got to. When none may be replaced, the new one is refused and
// the server answers it 503. One warning per burst of refusals (the first refusal after an
// admission), and the burst's count when it ends. At the bound the server closes each
// connection after its answer, so one that keeps sending cheap requests gives way at its next
// answer; below it nothing is closed that a client may still write on.
//
// Threads: the accept loop calls admit() and add(); connections mark their own state from their
// own strands; take_all() from the server's stop. Everything is under one lock.

#include "core/runtime/task.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::local_server {

// How many connections a server may keep open, at most `wanted`: the process's soft limit on
// open descriptors is raised (up to its hard limit) so that they fit beside the descriptors the
// rest of the program uses; fewer when the hard limit leaves no room for them, never more than
// the descriptors left beside those (0 when none are).
std::size_t descriptor_room(std::size_t wanted);

// What a peer has sent on a socket that nobody read yet, looked at without reading it.
enum class Arrived { nothing, bytes, closed };
Arrived arrived(int fd);

// When the peer last acknowledged anything on a TCP socket: for one just accepted that has sent
// nothing, when its connection was made, however long it then waited in the listen backlog.
// Now when the socket cannot tell.
std::chrono::steady_clock::time_point last_heard(int fd);

// What a connection tells the table of itself.
class ConnectionState {
 public:
  ConnectionState() : last_request_(std::chrono::steady_clock::now().time_since_epoch().count()) { awaiting_head(); }
  // Waiting for (the rest of) a request head from now on: the connection may be replaced.
  void awaiting_head();
  // Serving a request whose head is complete: never replaced.
  void serving() {
    waiting_.store(false);
    served_.store(true);
    last_request_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  // Answered for the last time and closing: replaced like one that never sent a head.
  void closing() {
    served_.store(false);
    watch(-1);
    awaiting_head();
  }
  // The socket the connection reads, or -1: while bytes wait unread in it the connection is not
  // replaced, even when its task has not run since they came.
  void watch(int fd) { fd_.store(fd); }
  // Waiting for a head for at least its grace at `now`: `first` before any request or while
  // closing, `idle` between two requests.
  bool replaceable(std::chrono::steady_clock::time_point now, std::chrono::milliseconds first,
                   std::chrono::milliseconds idle) const;
  std::chrono::steady_clock::time_point waiting_since() const;
  // When its last request head was complete; its accept before any.
  std::chrono::steady_clock::time_point last_request() const;

 private:
  std::atomic<bool> waiting_{true};
  std::atomic<bool> served_{false};
  std::atomic<std::chrono::steady_clock::rep> since_{0};
  std::atomic<std::chrono::steady_clock::rep> last_request_;
  std::atomic<int> fd_{-1};
};

class ConnectionTable {
 public:
  // `idle_grace` for a connection idle between requests; `grace` for the others.
  ConnectionTable(std::string_view log_target, std::size_t limit, std::chrono::milliseconds grace);
  ConnectionTable(std::string_view log_target, std::size_t limit, std::chrono::milliseconds grace,
                  std::chrono::milliseconds idle_grace);

  // Room for one more connection: the state to give it, or null when it must be refused.
  // Finished connections are dropped first; a replaced one is aborted.
  std::shared_ptr<ConnectionState> admit();
  // As admit(), replacing a connection only when `may_replace`; null leaves nothing counted, for
  // a new connection that goes on waiting. refuse() counts one that found no room.
  std::shared_ptr<ConnectionState> try_admit(bool may_replace);
  void refuse();
  void add(std::shared_ptr<ConnectionState> state, runtime::TaskHandle<void> task);
  // Every open connection, the table left empty (for a stop).
  std::vector<runtime::TaskHandle<void>> take_all();
  std::size_t size();
  std::size_t limit() const { return limit_; }
  // admit() would succeed now (no connection is replaced by asking).
  bool has_room();
  // At the bound: answers should end their connection.
  bool full();
  // Full now, or at any moment since `since` (a connection added or a finished one dropped
  // while it was): a silent connection's wait does not hang on when its neighbours ended.
  bool full_since(std::chrono::steady_clock::time_point since);

  // A 503 answer about to be written; false when enough are already under way (the connection
  // then waits, or is closed without an answer). end_refusal() when it is done.
  bool begin_refusal();
  void end_refusal();

 private:
  struct Entry {
    std::shared_ptr<ConnectionState> state;
    runtime::TaskHandle<void> task;
  };
  std::string target_;
  const std::size_t limit_;
  const std::chrono::milliseconds grace_;
  const std::chrono::milliseconds idle_grace_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  bool refusing_ = false;  // in a burst of refusals, already warned
  std::uint64_t refused_in_burst_ = 0;
  std::size_t refusals_ = 0;
  std::chrono::steady_clock::time_point last_full_{};
  // Under the lock: full now, noted when so.
  bool note_full(std::chrono::steady_clock::time_point now);
  void drop_finished(std::chrono::steady_clock::time_point now);
};

}  // namespace plivor::local_server
