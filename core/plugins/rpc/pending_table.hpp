// The requests of one plugin run that wait for an answer: id -> deadline and the waiting caller.
// The stdout reader completes entries as answers arrive; one sweeper per table, started with its
// first entry and sleeping on the table's clock, fails the entries whose deadline passed. So a
// request arms no timer of its own, and the timeouts follow an injected clock in tests.
//
// Threads: every member may be called from any thread. The mutex is held only for one map
// operation and never while a caller is resumed; callers resume on their own executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/rpc/rpc_error.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::plugins {

class PendingTable {
 public:
  explicit PendingTable(runtime::Clock& clock = runtime::system_clock());
  ~PendingTable();  // waiting callers get Closed; the sweeper ends
  PendingTable(const PendingTable&) = delete;
  PendingTable& operator=(const PendingTable&) = delete;

  runtime::Clock& clock() const;

  // Admits the id with its deadline unless `limited` and 32 entries wait already.
  bool insert(std::uint64_t id, runtime::Clock::time_point deadline, bool limited);
  void remove(std::uint64_t id);
  // Hands the answer to the entry's caller and removes the entry; false when there is none.
  bool complete(std::uint64_t id, RpcResult result);
  // Every entry fails with `Closed`. Entries admitted later still time out.
  void close_all();
  std::size_t size() const;

  // The outcome of an admitted id: the answer, `Closed`, or `Timeout` (without its duration,
  // which only the caller knows) once the deadline passed. An id that is not in the table is
  // `Closed`. A cancelled wait ends with operation_aborted and leaves the entry in place.
  boost::asio::awaitable<RpcResult> wait(std::uint64_t id);

  struct Shared;  // opaque; shared with the sweeper and pending cancellation handlers

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace plivor::plugins
