/*
 * Fetches icons for pinned pages and writes them to a cache folder. For a page without a cached
 * icon, the run builds a list of candidate addresses, gets them in order through a redirect loop,
 * and keeps the first answer that has a 2xx status, a known image type and a body within the size
 * limit. One HTTP client serves the whole run. A failure with one candidate moves on to the next,
 * while a failure to write gives up the page, and the windows hear of new icons once at the end.
 */
#include "app/icons/website_icons.hpp"

#include <set>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "app/http_util/http_util.hpp"
#include "core/files/atomic_write.hpp"
#include "core/logging/log.hpp"
#include "core/shortcuts/icon_file.hpp"
#include "core/text/url/url.hpp"

namespace plivor::app::icons {

namespace {

using Clock = std::chrono::steady_clock;

// The byte is compared as unsigned, so one above 127 counts as 128 to 255 and is refused on
// platforms with signed char too. Tab is the one control character let through.
bool visible_ascii(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 32 || b > 126)) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The reference resolved against the base, as an absolute URL text.
std::expected<std::string, std::string> resolve(std::string_view base, std::string_view reference) {
  // The base must be absolute, with a scheme, while the reference may be relative: base path /x/y
  // with reference ../z gives /z. A reference that is itself absolute replaces the base.
  const auto parsed_base = boost::urls::parse_uri(base);
  if (!parsed_base) return std::unexpected(parsed_base.error().message());
  const auto parsed_ref = boost::urls::parse_uri_reference(reference);
  if (!parsed_ref) return std::unexpected(parsed_ref.error().message());
  boost::urls::url target;
  if (auto resolved = boost::urls::resolve(*parsed_base, *parsed_ref, target); !resolved)
    return std::unexpected(resolved.error().message());
  return std::string(target.buffer());
}

std::string debug_path(const std::filesystem::path& path) {
  // Quotes the path for the log and escapes inner quotes and backslashes, so a"b is written as
  // "a\"b" and the end of the path stays clear.
  std::string out = "\"";
  for (const char c : path.native()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::vector<std::string> website_icon_pages(const std::vector<config::ShortcutEntry>& pinned) {
  std::vector<std::string> out;
  for (const auto& entry : pinned) {
    if (!entry.separator && entry.url) out.push_back(*entry.url);
  }
  return out;
}

std::optional<std::string> website_icon_extension(const http_util::Headers& headers) {
  const auto value = http_util::find_header(headers, "content-type");
  if (!value || !visible_ascii(*value)) return std::nullopt;
  // Without a ";" find() gives npos and substr() takes the whole value. "Image/PNG ; q=1" is cut
  // to "Image/PNG ", trimmed, then lowered to "image/png".
  std::string type(trim(value->substr(0, value->find(';'))));
  for (char& c : type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (type == "image/png") return "png";
  if (type == "image/gif") return "gif";
  if (type == "image/jpeg") return "jpg";
  if (type == "image/webp") return "webp";
  if (type == "image/x-icon" || type == "image/vnd.microsoft.icon") return "ico";
  if (type == "image/svg+xml") return "svg";
  return std::nullopt;
}

std::expected<http_util::Client, std::string> make_icon_client(const http_util::Seam& seam) {
  http_util::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(5);
  options.request_timeout = std::chrono::seconds(15);
  options.seam = seam;
  auto client = http_util::Client::create(std::move(options));
  if (!client) return std::unexpected(client.error().text());
  return std::move(*client);
}

std::expected<http_util::Response, std::string> fetch_website_icon(http_util::Client& client, std::string_view address) {
  // The deadline covers the chain, not one request. A request begun at 14 s may still use its own
  // 15 s limit and end near 29 s; the check after it then turns the answer into an error.
  const auto deadline = Clock::now() + website_icon_chain_deadline;
  auto current = text::parse_url(address);
  if (!current) return std::unexpected(current.error());
  std::string url = current->serialize();
  for (std::size_t hop = 0;; ++hop) {
    if (Clock::now() >= deadline) return std::unexpected(std::string("website icon redirects timed out"));
    auto response = client.get(url);
    if (!response) return std::unexpected(std::move(response.error()));
    // A hop that ends past the deadline still ends the chain, whatever it answered.
    if (Clock::now() >= deadline) return std::unexpected(std::string("website icon redirects timed out"));
    const unsigned status = response->status();
    const auto location = http_util::find_header(response->headers(), "location");
    // A 3xx without a Location header, such as a 304, cannot be followed and goes back to the
    // caller as the final response.
    if (status < 300 || status > 399 || !location) return response;
    // hop counts the redirects followed so far: the first request has hop 0, so ten redirects are
    // followed and a redirect in answer to the eleventh request is an error.
    if (hop >= max_website_icon_redirects) return std::unexpected(std::string("website icon redirect limit exceeded"));
    if (!visible_ascii(*location)) return std::unexpected(std::string("failed to convert header to a str"));
    auto resolved = resolve(url, *location);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto target = text::parse_url(*resolved);
    if (!target) return std::unexpected(target.error());
    // Checked before the scheme is overwritten below; after that, a target of another scheme would
    // pass as https.
    if ((target->scheme != "http" && target->scheme != "https") || !target->username.empty() || !target->password.empty())
      return std::unexpected(std::string("website icon redirect must be an HTTP(S) URL without credentials"));
    // Port 443 is the https default, so an http target that named it is written without a port.
    // Another explicit port stays: http on 8080 becomes https on 8080.
    target->scheme = "https";
    if (target->port == 443) target->port.reset();
    // The next relative Location is resolved against this address, not against the first one.
    url = target->serialize();
  }
}

std::vector<std::string> website_icon_candidates(http_util::Client& client, std::string_view address) {
  const auto base = shortcuts::website_icon_urls(address);
  std::vector<std::string> out;
  auto origin = resolve(base[0], "/");
  if (origin) {
    // What counts is the address that answered, not the status or the body: a root page that
    // answers 404 after a redirect still tells which host to ask.
    auto answered = fetch_website_icon(client, *origin);
    if (answered) {
      for (auto& url : shortcuts::website_icon_urls(answered->url())) out.push_back(std::move(url));
    } else {
      // The fetch error is moved into origin so that the log line below covers both a failed
      // resolve and a failed fetch.
      origin = std::unexpected(std::move(answered.error()));
    }
  }
  if (!origin)
    logging::debug(icons_target, "cannot resolve the website icon origin; trying original paths", {{"error", origin.error()}});
  // Runs after a failure as well, so the pinned addresses are tried even when the root does not
  // answer. If the root did not move, its addresses are already in the list and are not asked
  // twice.
  for (const auto& url : base) {
    if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(url);
  }
  return out;
}

WebsiteIconRun run_website_icon_fetcher(const std::filesystem::path& folder, const std::vector<std::string>& pages,
                                        const IconEventEmitter& emit, const http_util::Seam& seam,
                                        const std::atomic<bool>* stopping) {
  WebsiteIconRun run;
  const auto stopped = [stopping] { return stopping != nullptr && stopping->load(); };
  std::vector<std::string> missing;
  for (const auto& page : pages) {
    if (!shortcuts::find_cached_website_icon(folder, page)) missing.push_back(page);
  }
  // With nothing to fetch, neither a client nor the cache folder is made.
  if (missing.empty()) return run;
  auto client = make_icon_client(seam);
  if (!client) {
    logging::warn(icons_target, "cannot build the icon http client", {{"error", client.error()}});
    return run;
  }
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) {
    logging::warn(icons_target, "cannot create the icon cache",
                  {{"path", logging::TextForm{debug_path(folder)}}, {"error", created}});
    return run;
  }
  // A page whose key this run stored already (the same site pinned twice) is not fetched again.
  std::set<std::string> stored_keys;
  for (const auto& page : missing) {
    const std::string key = shortcuts::website_icon_key(page);
    // After a stop the remaining pages pass through this line without a request, and the run still
    // reaches the event below for icons it has stored.
    if (stored_keys.contains(key) || stopped()) continue;
    for (const auto& candidate : website_icon_candidates(*client, page)) {
      if (stopped()) break;
      auto response = fetch_website_icon(*client, candidate);
      if (!response) {
        logging::debug(icons_target, "website icon request failed", {{"url", candidate}, {"error", response.error()}});
        continue;
      }
      if (response->status() < 200 || response->status() > 299) {
        logging::debug(icons_target, "website icon not available",
                       {{"url", candidate}, {"status", http_util::status_text(response->status())}});
        continue;
      }
      const auto extension = website_icon_extension(response->headers());
      if (!extension) continue;
      // The type is checked first, so the body of an unsuitable answer is not read. The limit of
      // 524288 bytes is 512 KiB.
      auto body = http_util::read_body_limited(std::move(*response), website_icon_limit, "website icon");
      if (!body) {
        logging::debug(icons_target, "website icon body rejected; trying the next candidate",
                       {{"url", candidate}, {"error", body.error().text()}});
        continue;
      }
      const std::string name = key + "." + *extension;
      const std::filesystem::path file = folder / name;
      // A unique temporary file per write: runs and writers never share one.
      if (auto written = files::write_atomic(file, *body); !written) {
        logging::warn(icons_target, "cannot write a website icon",
                      {{"path", logging::TextForm{debug_path(file)}}, {"error", written.error().message()}});
        // Another candidate would go to the same folder, so the page is given up. Its key is not
        // recorded, and a later page with the same key is tried afresh.
        break;
      }
      logging::info(icons_target, "cached a website icon",
                    {{"url", candidate}, {"path", logging::TextForm{debug_path(file)}}, {"bytes", body->size()}});
      stored_keys.insert(key);
      run.stored.push_back(name);
      break;
    }
  }
  // One event covers the run, however many icons it stored.
  if (!run.stored.empty()) {
    if (auto sent = emit("shortcuts-changed"); !sent)
      logging::warn(icons_target, "cannot notify the shell about downloaded website icons", {{"error", sent.error()}});
  }
  return run;
}

}  // namespace plivor::app::icons
