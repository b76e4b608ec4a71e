// The samplers' way to the blocking pool. Reads of one source asked for in the same turn of the
// hub's strand (cpu and memory share one source and its lock, so they would run one after the
// other anyway) go to the pool as one job and come back in one hand-off: samplers whose ticks
// fall together wake one pool thread and are resumed together, not one each. Reads of
// different sources stay separate jobs, so a slow disk never holds up a memory read.
//
// A read may also be asked for ahead of its tick. One pool thread then sleeps on a DueTimer
// until the earliest instant and takes the sample there, so a tick wakes that thread and the
// caller's, to take the result, and no other: a timer of the pool's reactor would also wake a
// second pool thread to take the reactor over. The sleeper holds its thread only while an
// instant is at most 5 s away (a farther one waits on a pool timer that brings a sleeper back),
// and hands its place to another pool thread when a read is asked for while it reads, so a read
// that hangs holds up no other instant. Reads of one source due at one instant share the job.
//
// Threads: run() and run_at() may be awaited from any executor; the awaiting coroutine resumes
// on its own. As with Runtime::run_blocking, a read cannot be interrupted once it began: a
// cancelled caller still waits for it to return. A caller cancelled while its read still waits
// for its instant is resumed at once with operation_aborted, and the read never runs. Once
// `stop` is cancelled, no waiting read runs any more and the sleeper leaves the pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "core/providers/due_timer.hpp"
#include "core/runtime/cancellation_token.hpp"

namespace plivor::providers {

class BlockingReads : public std::enable_shared_from_this<BlockingReads> {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // Batches are gathered on `strand` and run on `pool`; `stop` ends the waits for instants.
  static std::shared_ptr<BlockingReads> create(boost::asio::any_io_executor strand, boost::asio::any_io_executor pool,
                                               runtime::CancellationToken stop);

  // Runs `read` on the pool, in one job with the other reads of `source` asked for in this turn
  // (a null source: in a job of its own); the result, or the read's exception rethrown.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run(const void* source, F read) {
    using R = std::invoke_result_t<F&>;
    std::optional<R> out;
    co_await run_erased(source, std::nullopt, [&read, &out] { out.emplace(read()); });
    co_return std::move(*out);
  }

  // Runs `read` on the pool at `due` of the steady clock (at once when it has passed), in one
  // job with the other reads of `source` due at that instant (a null source: alone).
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run_at(const void* source, time_point due, F read) {
    using R = std::invoke_result_t<F&>;
    std::optional<R> out;
    co_await run_erased(source, due, [&read, &out] { out.emplace(read()); });
    co_return std::move(*out);
  }

  BlockingReads(boost::asio::any_io_executor strand, boost::asio::any_io_executor pool);

 private:
  using Resume = boost::asio::any_completion_handler<void(boost::system::error_code)>;
  struct Read {
    std::function<void()>* body;
    std::exception_ptr* failure;
    Resume resume;
    std::uint64_t id = 0;
  };
  // A list: Boost 1.81's any_completion_handler cannot be move-assigned (it wraps itself), so
  // reads are never moved over one another.
  using Batch = std::list<Read>;
  // The instant, the source, and for a read of no source a number of its own: the earliest
  // instant comes first.
  using DueKey = std::tuple<time_point, const void*, std::uint64_t>;
  // Ends the wait of a read that has not begun; held weakly, so it does nothing once the reads are gone.
  struct CancelDue {
    std::weak_ptr<BlockingReads> reads;
    DueKey key;
    std::uint64_t id;
    void operator()(boost::asio::cancellation_type type) const;
  };

  boost::asio::awaitable<void> run_erased(const void* source, std::optional<time_point> due,
                                          std::function<void()> body);
  void wait_due(const DueKey& key, Read read);
  void cancel(const DueKey& key, std::uint64_t id);
  void close();
  static boost::asio::awaitable<void> close_when_stopped(std::weak_ptr<BlockingReads> reads, runtime::CancellationToken stop);
  // Under the mutex: the timer set to the earliest instant, and a sleeper for it when it is near.
  void arm_locked();
  // Under the mutex: a new sleeper's number, when one is to sleep for the earliest instant.
  std::optional<std::uint64_t> sleeper_needed_locked();
  void sleep(std::uint64_t number);
  void far_instant_near();
  void flush(const void* source);
  void start(Batch batch);
  void run_reads(Batch& batch);
  void resume(Batch batch, boost::system::error_code ec);

  boost::asio::any_io_executor strand_;
  boost::asio::any_io_executor pool_;
  DueTimer timer_;
  boost::asio::steady_timer far_timer_;  // brings a sleeper back ahead of an instant far away
  std::mutex mutex_;
  std::unordered_map<const void*, Batch> pending_;
  std::map<DueKey, Batch> due_;
  std::optional<time_point> armed_;     // what timer_ is set to
  std::optional<time_point> far_at_;    // what far_timer_ waits for
  std::uint64_t sleeper_ = 0;           // the number of the pool job that sleeps for the instants
  std::uint64_t sleepers_ = 0;          // the numbers handed out
  bool sleeping_ = false;               // it runs and is not reading
  bool closed_ = false;
  std::uint64_t next_id_ = 0;
};

}  // namespace plivor::providers
