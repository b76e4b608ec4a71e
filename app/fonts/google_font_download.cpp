/*
 * Provisions one family: it reuses an intact folder or empties it, fetches the stylesheet,
 * downloads each distinct file and writes the manifest. Every request passes the same gates in
 * order: final address, status, content type, size limit, then content. The first failure ends the
 * run and leaves a folder without a manifest, which the next call treats as invalid and replaces.
 * The running byte total is shared by all file downloads of one call. Nothing here locks, so calls
 * for one family must not overlap.
 */
#include "app/fonts/google_font_download.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "app/fonts/css/font_face_parser.hpp"
#include "app/fonts/google_hosts.hpp"
#include "app/http_util/http_util.hpp"
#include "core/files/atomic_write.hpp"
#include "core/hash/sha256.hpp"
#include "core/text/form_urlencoded.hpp"
#include "core/text/utf8.hpp"

namespace plivor::app::fonts {

namespace fs = std::filesystem;
using plivor::fonts::GoogleFont;

namespace {

// Counts addresses already requested, the first one included, so the policy allows a chain of at
// most two redirects.
constexpr std::size_t max_redirect_requests = 2;

// Which weight of `available` is nearest to each target; ties go to the earlier variant.
std::vector<unsigned> choose_weights(const std::vector<unsigned>& available, std::initializer_list<unsigned> targets) {
  // With 100, 400 and 700 available and targets 400, 500, 600, 700, the picks are 400, 400, 700,
  // 700, which reduce to 400 and 700. An empty `available` gives an empty list.
  std::vector<unsigned> chosen;
  if (available.empty()) return chosen;
  for (const unsigned target : targets) {
    unsigned best = available.front();
    unsigned best_distance = std::numeric_limits<unsigned>::max();
    for (const unsigned w : available) {
      const unsigned distance = w > target ? w - target : target - w;
      // The strict comparison keeps the earlier variant on a tie: for target 500, the list 400,
      // 600 gives 400, while 600, 400 gives 600.
      if (distance < best_distance) {
        best = w;
        best_distance = distance;
      }
    }
    chosen.push_back(best);
  }
  // Sorting has to come first, because `std::unique` removes only neighbouring duplicates.
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

// A variant's weight: trailing 'i's removed, an unsigned 16-bit decimal with an optional '+'.
std::optional<unsigned> variant_weight(std::string_view variant) {
  while (!variant.empty() && variant.back() == 'i') variant.remove_suffix(1);
  if (!variant.empty() && variant.front() == '+') variant.remove_prefix(1);
  // "400i" has become "400" by now, while a lone "i" is empty and gives none.
  if (variant.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : variant) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit also keeps `value` from overflowing on a long run of digits: 70000
    // is refused at its fifth digit.
    if (value > 65535) return std::nullopt;
  }
  return value;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = text::utf8_sequence_at(bytes, i).length;
    // A length of 0 marks a malformed sequence; it must end the loop, since `i` would no longer
    // advance.
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

// "cannot replace ..." when the old entry cannot go; the entry itself, never a link's target.
std::expected<void, ErrorChain> replace_folder(const fs::path& folder) {
  std::error_code ec;
  // `symlink_status` reports a link as a link, so a link to a directory takes the plain `remove`
  // branch and its target is left alone. If the status cannot be read, removal is skipped and
  // `create_directories` reports any lasting problem.
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (!ec && fs::exists(st)) {
    if (fs::is_directory(st)) {
      fs::remove_all(folder, ec);
    } else {
      fs::remove(folder, ec);
    }
    if (ec) return std::unexpected(ErrorChain("cannot replace invalid font cache " + folder.string(), ec.message()));
  }
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ErrorChain("cannot create font cache " + folder.string(), ec.message()));
  return {};
}

// The final address of a response must still be on `host`.
std::expected<void, ErrorChain> check_final_address(const http_util::Response& response, std::string_view host) {
  // The redirect policy accepts either Google host, so this narrows the outcome to the one
  // expected: a stylesheet request that ends on the file host is refused.
  auto final_url = css::parse_font_url(response.url());
  if (!final_url) return std::unexpected(ErrorChain("font request left the allowlisted Google host"));
  return css::check_google_font_url(*final_url, host);
}

std::expected<std::vector<css::ParsedFontFace>, ErrorChain> fetch_stylesheet(http_util::Client& client,
                                                                             const GoogleFont& font) {
  const auto endpoint = css::parse_font_url("https://" + std::string(google_fonts_css_host) + "/css2");
  if (!endpoint) return std::unexpected(ErrorChain("CSS2 endpoint is invalid", endpoint.error()));
  // The family value is encoded as a whole, so its own ':', '@', ',' and ';' cannot be taken for
  // query syntax.
  const std::string url = std::string(endpoint->buffer()) + "?family=" + form_encode(css2_family_spec(font)) + "&display=swap";

  auto response = client.get(url);
  if (!response) return std::unexpected(ErrorChain("Google Fonts CSS request failed", response.error()));
  // The address comes before the status, so a reply from the wrong place is reported as that,
  // whatever its status.
  if (auto ok = check_final_address(*response, google_fonts_css_host); !ok) return std::unexpected(ok.error());
  if (response->status() < 200 || response->status() > 299) {
    return std::unexpected(ErrorChain("Google Fonts CSS returned " + http_util::status_text(response->status())));
  }
  if (!http_util::content_type_is(response->headers(), "text/css")) {
    return std::unexpected(ErrorChain("Google Fonts CSS response had an unexpected content type"));
  }
  // Reading the body consumes the response, so every test of status and headers has to come before
  // this.
  auto body = http_util::read_body_limited(std::move(*response), max_stylesheet_bytes, "font stylesheet");
  if (!body) return std::unexpected(body.error());
  // The parser is handed only well-formed UTF-8; the byte offset goes into the error detail.
  if (const auto at = first_invalid_utf8(*body)) {
    return std::unexpected(ErrorChain("font stylesheet is not UTF-8", "invalid UTF-8 at byte " + std::to_string(*at)));
  }
  return css::parse_font_faces(*body, font.family);
}

// One distinct file to fetch: its normalised URL and the name it gets in the cache folder.
struct FileDownload {
  std::string url;
  std::string name;
};

// Downloads one file and returns its manifest record. `total` carries the family's byte count from
// call to call and is raised only once the content has passed the signature test.
std::expected<CachedFile, ErrorChain> fetch_file(http_util::Client& client, const FileDownload& file,
                                                 const fs::path& folder, std::uint64_t& total) {
  auto url = css::parse_font_url(file.url);
  if (!url) return std::unexpected(ErrorChain("catalog font URL is invalid", url.error()));
  // Checked before the request as well as after it, so an address off the file host is never
  // contacted.
  if (auto ok = css::check_google_font_url(*url, google_fonts_file_host); !ok) return std::unexpected(ok.error());
  auto response = client.get(url->buffer());
  if (!response) {
    return std::unexpected(ErrorChain("font file request to " + std::string(google_fonts_file_host) + " failed", response.error()));
  }
  if (auto ok = check_final_address(*response, google_fonts_file_host); !ok) return std::unexpected(ok.error());
  if (response->status() < 200 || response->status() > 299) {
    return std::unexpected(ErrorChain("font file returned " + http_util::status_text(response->status())));
  }
  static constexpr std::string_view types[] = {"font/woff2", "application/font-woff2", "application/x-font-woff2",
                                               "application/octet-stream"};
  if (std::none_of(std::begin(types), std::end(types),
                   [&](std::string_view t) { return http_util::content_type_is(response->headers(), t); })) {
    return std::unexpected(ErrorChain("font file had an unexpected content type"));
  }
  auto body = http_util::read_body_limited(std::move(*response), max_face_file_bytes, "font file");
  if (!body) return std::unexpected(body.error());
  if (auto ok = check_woff2_magic(*body); !ok) return std::unexpected(ok.error());
  const std::uint64_t size = body->size();
  // Compares with the room left before adding, because an unsigned sum would wrap round unnoticed.
  if (size > std::numeric_limits<std::uint64_t>::max() - total) return std::unexpected(ErrorChain("font download size overflow"));
  total += size;
  // Three files of the largest size, 33,554,432 bytes each, come to exactly 100,663,296 and still
  // pass; a fourth of any accepted size fails. The test precedes the write, so the file that
  // breaks the limit is not stored.
  if (total > max_family_download_bytes) return std::unexpected(ErrorChain("font family exceeded the download size limit"));
  const fs::path path = folder / file.name;
  if (auto written = files::write_atomic(path, *body); !written) {
    return std::unexpected(ErrorChain("cannot write cached font file " + path.string(), written.error().message()));
  }
  // Size and hash are taken from the bytes in memory, and `valid_cached_manifest` later holds the
  // file on disk to them.
  return CachedFile{size, hash::sha256_hex(*body)};
}

}  // namespace

std::string css2_family_spec(const GoogleFont& font) {
  // A variant ending in 'i' counts as italic, and one whose weight cannot be read is skipped.
  // Upright faces get up to four weights, the italic only the one nearest 400.
  std::vector<unsigned> upright;
  std::vector<unsigned> italic;
  for (const std::string& v : font.variants) {
    const auto weight = variant_weight(v);
    if (!weight) continue;
    (!v.empty() && v.back() == 'i' ? italic : upright).push_back(*weight);
  }
  const auto up = choose_weights(upright, {400, 500, 600, 700});
  const auto it = choose_weights(italic, {400});
  std::string out = font.family;
  // Without an italic the `ital` axis is left out, giving for example
  // "Inter:wght@400;500;600;700".
  if (it.empty()) {
    out += ":wght@";
    for (std::size_t i = 0; i < up.size(); ++i) out += (i ? ";" : "") + std::to_string(up[i]);
    return out;
  }
  // Each entry pairs the italic flag with a weight. Uprights go first and each list is sorted, so
  // the entries ascend: 0,400 and 0,700 before 1,400.
  out += ":ital,wght@";
  bool first = true;
  for (const unsigned w : up) {
    out += (first ? "0," : ";0,") + std::to_string(w);
    first = false;
  }
  for (const unsigned w : it) {
    out += (first ? "1," : ";1,") + std::to_string(w);
    first = false;
  }
  return out;
}

// For example, "Open Sans:wght@400;700" becomes "Open+Sans%3Awght%40400%3B700".
std::string form_encode(std::string_view text) { return text::form_urlencode(text); }

bool google_font_redirect_policy(const boost::urls::url_view& target, std::size_t requested) {
  // With 2 addresses requested a redirect may still be followed; with 3 it is refused.
  if (requested > max_redirect_requests || !target.has_authority()) return false;
  // A target that would fail the final-address test is never requested (no clear-text hop).
  return css::check_google_font_url(target, google_fonts_css_host).has_value() ||
         css::check_google_font_url(target, google_fonts_file_host).has_value();
}

std::expected<GoogleFontFaces, ErrorChain> provision_google_font(const fs::path& cache_root, const GoogleFont& font,
                                                                 const http_util::Seam& seam) {
  std::error_code ec;
  // The root is made absolute because the resolved faces hand these paths to the caller; if that
  // fails, the path is used as given.
  fs::path root = fs::absolute(cache_root, ec);
  if (ec) root = cache_root;
  const fs::path folder = root / font.id;
  if (auto manifest = valid_cached_manifest(folder, font)) return resolve_cached_faces(*manifest, folder);

  // Reached only when the folder gave no valid manifest. Clearing it first keeps leftovers of an
  // earlier run from mixing with the new files.
  if (auto ok = replace_folder(folder); !ok) return std::unexpected(ok.error());

  auto client = http_util::Client::create({.connect_timeout = std::chrono::seconds(5),
                                           .request_timeout = std::chrono::seconds(30),
                                           .user_agent = std::string(google_fonts_user_agent),
                                           .redirect_policy = &google_font_redirect_policy,
                                           .seam = seam});
  if (!client) return std::unexpected(ErrorChain("cannot build Google Fonts HTTP client", client.error()));

  auto faces = fetch_stylesheet(*client, font);
  if (!faces) return std::unexpected(faces.error());

  // Names by first appearance, downloads in URL order.
  std::vector<FileDownload> table;
  // Keyed by normalised URL, so faces that share a file lead to one download. Faces using files A,
  // B, A get font-000, font-001 and font-000 again.
  std::map<std::string, std::string, std::less<>> name_of;
  for (const css::ParsedFontFace& face : *faces) {
    const std::string key(face.url.buffer());
    if (name_of.contains(key)) continue;
    char name[32];
    std::snprintf(name, sizeof name, "font-%03zu.woff2", table.size());
    name_of.emplace(key, name);
    table.push_back({key, name});
  }
  // Names run at most to font-511 once this passes, which keeps them within the three digits that
  // `is_cached_face_file_name` accepts. It also stops an oversized family before its first file
  // request.
  if (table.size() > max_face_files) return std::unexpected(ErrorChain("font stylesheet referenced too many files"));
  std::vector<FileDownload> order = table;
  // Only the copy is sorted; the names were already fixed by first appearance, so the order of
  // downloads does not change them.
  std::sort(order.begin(), order.end(), [](const FileDownload& a, const FileDownload& b) { return a.url < b.url; });

  CachedManifest manifest{1, font.id, font.family, {}, {}};
  std::uint64_t total = 0;
  for (const FileDownload& file : order) {
    auto cached = fetch_file(*client, file, folder, total);
    if (!cached) return std::unexpected(cached.error());
    manifest.files.emplace(file.name, std::move(*cached));
  }
  for (const css::ParsedFontFace& face : *faces) {
    // The lookup cannot miss, because the loop above entered the URL of every face in the same
    // list.
    manifest.faces.push_back({name_of.find(std::string(face.url.buffer()))->second, face.style, face.weight, face.unicode_range});
  }

  std::string text;
  try {
    text = manifest_text(manifest);
  } catch (const std::exception& e) {
    return std::unexpected(ErrorChain("cannot encode font manifest", e.what()));
  }
  // Written only after every file is in place, so a manifest on disk marks a finished download.
  // Writing it earlier would let an interrupted run leave a manifest that lists absent files.
  if (auto written = files::write_atomic(folder / "manifest.json", text); !written) {
    return std::unexpected(ErrorChain("cannot write font manifest", written.error().message()));
  }
  return resolve_cached_faces(manifest, folder);
}

}  // namespace plivor::app::fonts
