/*
 * Turns the two font commands into work on the blocking pool, and the outcome into JSON or an
 * error text. The JSON entry points only decode arguments and hand over to the typed coroutines. A
 * search takes no lock, while a provisioning looks its id up in the catalog first and then waits
 * for the process-wide lock. Both typed coroutines use `context.runtime` without testing it, so
 * the caller must have set it.
 */
#include "app/fonts/font_commands.hpp"

#include <charconv>

#include "app/fonts/command_args.hpp"
#include "app/fonts/google_font_download.hpp"
#include "core/logging/log.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::app::fonts {

namespace {

using plivor::fonts::FontSearch;
using plivor::fonts::FontSource;

// The id in double quotes, escaped so nothing invisible hides in the message.
std::string quoted_id(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto [length, c] = text::utf8_sequence_at(s, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (text::is_printable(c) && !text::is_grapheme_extend(c)) {
          out.append(s.substr(i, length));
        } else {
          char hex[16];
          const auto end = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16).ptr;
          out += "\\u{" + std::string(hex, end) + "}";
        }
    }
    i += length;
  }
  return out + "\"";
}

}  // namespace

runtime::AsyncMutex& google_font_provision_lock() {
  // The function-local static gives the process one lock, built on the first call even when
  // several threads arrive together.
  static runtime::AsyncMutex lock;
  return lock;
}

boost::asio::awaitable<CommandAnswer> font_list_command(nlohmann::json args, FontCommandContext context) {
  static constexpr std::string_view command = "font_list";
  FontSearch search;
  // Decoding stops at the first bad argument in the order query, source, monospaced, limit, and no
  // search starts until all four have decoded.
  auto query = optional_arg<std::string>(args, command, "query");
  if (!query) co_return std::unexpected(query.error());
  auto source = optional_arg<FontSource>(args, command, "source");
  if (!source) co_return std::unexpected(source.error());
  auto monospaced = optional_arg<bool>(args, command, "monospaced");
  if (!monospaced) co_return std::unexpected(monospaced.error());
  auto limit = optional_arg<std::uint64_t>(args, command, "limit");
  if (!limit) co_return std::unexpected(limit.error());
  search.query = std::move(*query);
  search.source = *source;
  search.monospaced = *monospaced;
  search.limit = *limit;
  co_return co_await font_list(std::move(search), std::move(context));
}

boost::asio::awaitable<CommandAnswer> font_list(FontSearch search, FontCommandContext context) {
  std::vector<plivor::fonts::FontOption> options;
  try {
    // The lambda refers to `context` and `search` in this coroutine's frame, so the frame must
    // outlive the blocking task.
    options = co_await context.runtime->run_blocking(
        [&] { return plivor::fonts::build_font_options(context.data_dir, search); });
  } catch (const std::exception& e) {
    co_return std::unexpected("Could not scan installed fonts: " + std::string(e.what()));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& option : options) out.push_back(plivor::fonts::to_json(option));
  co_return out;
}

boost::asio::awaitable<CommandAnswer> ensure_google_font_command(nlohmann::json args, FontCommandContext context) {
  auto id = required_arg<std::string>(args, "ensure_google_font", "id");
  if (!id) co_return std::unexpected(id.error());
  co_return co_await ensure_google_font(std::move(*id), std::move(context));
}

boost::asio::awaitable<CommandAnswer> ensure_google_font(std::string id, FontCommandContext context) {
  // The catalog is asked before the lock, so a bad id is refused even while a download runs.
  const plivor::fonts::GoogleFont* font = plivor::fonts::find_google_font(id);
  // `font` is dereferenced again on the pool, after the wait for the lock, so the catalog entry
  // must stay in place until then.
  if (font == nullptr) {
    co_return std::unexpected("Unknown Google font " + quoted_id(id) + "; choose a family returned by font_list.");
  }
  const std::string family = font->family;
  const std::filesystem::path cache_root = plivor::fonts::google_font_cache_dir(context.data_dir);

  // Released on every way out of this frame, a cancellation included.
  auto guard = co_await google_font_provision_lock().lock();
  // Exceptions become an ErrorChain inside the task, so they share the log line and answer of
  // ordinary failures. A call that waited behind another for the same family normally finds the
  // folder intact and downloads nothing.
  auto result = co_await context.runtime->run_blocking([&]() -> std::expected<GoogleFontFaces, ErrorChain> {
    try {
      return provision_google_font(cache_root, *font, context.seam);
    } catch (const std::exception& e) {
      return std::unexpected(ErrorChain(e.what()));
    }
  });
  // Unlocked early so the next waiter does not also wait for the logging and the JSON.
  guard.unlock();

  if (!result) {
    // The detailed chain goes to the log; the caller gets only general advice.
    logging::warn(font_commands_log_target, "Google font provisioning failed; keeping the CSS fallback",
                  {{"font_id", id}, {"family", family}, {"error", result.error().text()}});
    co_return std::unexpected("Could not download " + family +
                              ". The fallback font remains active; check the network and try again.");
  }
  co_return to_json(*result);
}

}  // namespace plivor::app::fonts
