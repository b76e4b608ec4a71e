#pragma once
// The open connections of a loopback server, kept within a bound. At the bound a new connection
// takes the place of the one that has waited longest for a request head (idle between requests,
// or slow to send one) once that wait passed a short grace; when every connection is serving a
// request, the new one is refused and the server answers it 503. One warning per burst of
// refusals: the first refusal after an admission.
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

// What a connection tells the table of itself.
class ConnectionState {
 public:
  ConnectionState() { awaiting_head(); }
  // Waiting for (the rest of) a request head from now on: the connection may be replaced.
  void awaiting_head();
  // Serving a request: never replaced.
  void serving() { waiting_.store(false); }
  // Waiting for a head for at least `grace` at `now`.
  bool replaceable(std::chrono::steady_clock::time_point now, std::chrono::milliseconds grace) const;
  std::chrono::steady_clock::time_point waiting_since() const;

 private:
  std::atomic<bool> waiting_{true};
  std::atomic<std::chrono::steady_clock::rep> since_{0};
};

class ConnectionTable {
 public:
  ConnectionTable(std::string_view log_target, std::size_t limit, std::chrono::milliseconds grace);

  // Room for one more connection: the state to give it, or null when it must be refused.
  // Finished connections are dropped first; a replaced one is aborted.
  std::shared_ptr<ConnectionState> admit();
  void add(std::shared_ptr<ConnectionState> state, runtime::TaskHandle<void> task);
  // Every open connection, the table left empty (for a stop).
  std::vector<runtime::TaskHandle<void>> take_all();
  std::size_t size();

  // A 503 answer about to be written; false when enough are already under way (the connection
  // is then closed without an answer). end_refusal() when it is done.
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
  std::mutex mutex_;
  std::vector<Entry> entries_;
  bool refusing_ = false;  // in a burst of refusals, already warned
  std::size_t refusals_ = 0;
};

}  // namespace plivor::local_server
