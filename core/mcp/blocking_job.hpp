#pragma once
// A tool body's blocking part (a font folder scan, a wait for the shortcut worker) run on the
// server's blocking pool while the body's task waits without holding a scheduler thread.
//
// Threads: the job runs on a pool thread; the caller resumes on its own executor. Without a
// pool (tests) the job runs on the caller's thread.

#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "core/mcp/mcp_server.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::mcp {

// `work` lives in the caller's frame until the job is over (g++ 12 destroys owning coroutine
// arguments twice, so only references cross). An exception of `work` comes back as its text.
template <class F>
boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> run_blocking_job(const McpServer& server, F& work) {
  using R = std::invoke_result_t<F&>;
  std::optional<R> out;
  std::string failure;
  std::function<void()> job = [&work, &out, &failure] {
    try {
      out.emplace(work());
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "the job ended with an unknown exception";
    }
  };
  if (runtime::Runtime* runtime = server.blocking_runtime()) {
    auto waited = runtime->run_blocking([&job] { job(); });
    co_await std::move(waited);
  } else {
    job();
  }
  if (!out) co_return std::unexpected(std::move(failure));
  co_return std::move(*out);
}

}  // namespace plivor::mcp
