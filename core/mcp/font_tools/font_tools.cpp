// font_list: the font search of the fonts area, run on the blocking pool (its first call scans
// the font folders) while the call's task waits.
#include "core/fonts/font_options.hpp"
#include "core/mcp/blocking_job.hpp"
#include "core/mcp/theme_tools/theme_tools.hpp"

namespace plivor::mcp {

boost::asio::awaitable<std::expected<FontListResult, RpcError>> font_list(const McpServer& server, FontListParams params) {
  auto work = [data_dir = server.data_dir(),
               search = fonts::FontSearch{std::move(params.query), params.source, params.monospaced, params.limit}] {
    return fonts::build_font_options(data_dir, search);
  };
  auto job = run_blocking_job(server, work);
  auto listed = co_await std::move(job);
  if (!listed) co_return std::unexpected(RpcError{kInternalError, "cannot scan the font inventory: " + listed.error(), {}});
  co_return FontListResult{std::move(*listed)};
}

}  // namespace plivor::mcp
