// The two font commands of the windows: `font_list` searches installed and Google families,
// `ensure_google_font` makes one Google family's faces local. Each body takes the command's JSON
// arguments and answers its JSON value or the error text; the command dispatcher calls them.
//
// Threads: coroutines on the task runtime; the search and the download run on its blocking
// pool. Downloads are serialised process-wide by one FIFO lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/http_util/http_client.hpp"
#include "core/fonts/font_options.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::app::fonts {

using CommandAnswer = std::expected<nlohmann::ordered_json, std::string>;

struct FontCommandContext {
  std::filesystem::path data_dir;        // the data folder of AppState
  runtime::Runtime* runtime = nullptr;   // whose blocking pool runs the search and the download
  http_util::Seam seam{};                // plivor-dev and tests only
};

inline constexpr std::string_view font_commands_log_target = "plivor::fonts";

// Held around every provisioning; waiters are served in arrival order.
runtime::AsyncMutex& google_font_provision_lock();

// The command bodies, from the call's JSON arguments (an object; unknown members are ignored).
// font_list: `query`, `source` ("system" or "google"), `monospaced`, `limit`, all optional.
boost::asio::awaitable<CommandAnswer> font_list_command(nlohmann::json args, FontCommandContext context);
// ensure_google_font: `id`, a catalog id, required.
boost::asio::awaitable<CommandAnswer> ensure_google_font_command(nlohmann::json args, FontCommandContext context);

// The same bodies with their arguments decoded.
boost::asio::awaitable<CommandAnswer> font_list(plivor::fonts::FontSearch search, FontCommandContext context);
boost::asio::awaitable<CommandAnswer> ensure_google_font(std::string id, FontCommandContext context);

}  // namespace plivor::app::fonts
