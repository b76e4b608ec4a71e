// The samplers' way to the blocking pool. Reads of one source asked for in the same turn of the
// hub's strand (cpu and memory share one source and its lock, so they would run one after the
// other anyway) go to the pool as one job and come back in one hand-off: samplers whose ticks
// fall together wake one pool thread and are resumed together, not one each. Reads of
// different sources stay separate jobs, so a slow disk never holds up a memory read.
//
// Threads: run() may be awaited from any executor; the awaiting coroutine resumes on its own.
// As with Runtime::run_blocking, a read cannot be interrupted: a cancelled caller still waits
// for it to return.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace plivor::providers {

class BlockingReads : public std::enable_shared_from_this<BlockingReads> {
 public:
  // Batches are gathered on `strand` and run on `pool`.
  static std::shared_ptr<BlockingReads> create(boost::asio::any_io_executor strand, boost::asio::any_io_executor pool);

  // Runs `read` on the pool, in one job with the other reads of `source` asked for in this turn
  // (a null source: in a job of its own); the result, or the read's exception rethrown.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run(const void* source, F read) {
    using R = std::invoke_result_t<F&>;
    std::optional<R> out;
    co_await run_erased(source, [&read, &out] { out.emplace(read()); });
    co_return std::move(*out);
  }

  BlockingReads(boost::asio::any_io_executor strand, boost::asio::any_io_executor pool);

 private:
  struct Read {
    std::function<void()>* body;
    std::exception_ptr* failure;
    boost::asio::any_completion_handler<void()> resume;
  };
  boost::asio::awaitable<void> run_erased(const void* source, std::function<void()> body);
  void flush(const void* source);
  void start(std::vector<Read> batch, std::optional<Read> alone = std::nullopt);

  boost::asio::any_io_executor strand_;
  boost::asio::any_io_executor pool_;
  std::mutex mutex_;
  std::unordered_map<const void*, std::vector<Read>> pending_;
};

}  // namespace plivor::providers
