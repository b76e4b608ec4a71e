#include "core/mcp/blocking_job.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace plivor::mcp::detail {

namespace asio = boost::asio;

asio::awaitable<void> await_on_pool(const asio::any_io_executor& pool, std::function<void()>& job) {
  const asio::any_io_executor home = co_await asio::this_coro::executor;
  // Posted, not co_spawned, and without a cancellation handler: the job uses the caller's frame,
  // so the caller waits for it whatever happens meanwhile.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&pool, &job, &home](auto handler) {
        auto resume_on = asio::get_associated_executor(handler, home);
        asio::post(pool, [&job, resume_on, handler = std::move(handler)]() mutable {
          job();
          asio::post(resume_on, std::move(handler));
        });
      },
      asio::use_awaitable);
}

}  // namespace plivor::mcp::detail
