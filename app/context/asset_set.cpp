/*
 * Turns a request path into a response from the embedded table: an entry is found, its Brotli
 * stream decoded, and a content type and, for HTML, a policy header added. serve walks through
 * candidate paths, while get takes one exact path; both use find and then brotli_decode. Nothing
 * is cached, so a repeated request decodes the file again and returns its own bytes. The table is
 * only read, and find relies on its files being sorted by path.
 */
#include "app/context/asset_set.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace plivor::app::context {

std::optional<std::string> brotli_decode(std::span<const unsigned char> stored, std::size_t size_hint) {
  std::string out(size_hint, '\0');
  std::size_t decoded = size_hint;
  // One call is enough when the hint is exact. For a 12-byte file, a hint of 10 makes the call
  // fail and a hint of 20 leaves decoded at 12; both go on to the stream decoder, as does a hint
  // of 0.
  if (size_hint > 0 &&
      BrotliDecoderDecompress(stored.size(), stored.data(), &decoded, reinterpret_cast<uint8_t*>(out.data())) ==
          BROTLI_DECODER_RESULT_SUCCESS &&
      decoded == size_hint) {
    return out;
  }
  // The size is recorded at build time; a stream that disagrees is decoded the slow way so a
  // wrong hint can never truncate a file.
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string result;
  const uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  BrotliDecoderResult r;
  // All input is supplied up front, so only a full output buffer repeats the loop. A stream that
  // is cut short ends it with NEEDS_MORE_INPUT, which becomes nullopt below, like a decoding
  // error.
  do {
    uint8_t buffer[16384];
    uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    result.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return result;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},       {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},         {".png", "image/png"},      {".svg", "image/svg+xml"},
      {".json", "application/json"}, {".woff2", "font/woff2"},  {".woff", "font/woff"},
      {".ico", "image/x-icon"},     {".jpg", "image/jpeg"},     {".webp", "image/webp"},
      {".txt", "text/plain"},       {".wasm", "application/wasm"},
  };
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot counts only after the last slash: "/v1.2/readme" has no extension and gets the fallback
  // type, while "/a/LOGO.PNG" is lowercased and matches ".png".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, type] : types)
      if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

const EmbeddedFile* AssetSet::find(std::string_view path) const {
  auto files = table_->files;
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // The search yields the first entry not less than path, which may be a neighbour, so equality is
  // checked.
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> AssetSet::get(std::string_view path) const {
  const EmbeddedFile* file = find(path);
  if (!file) return std::nullopt;
  return brotli_decode(file->stored, file->decoded_size);
}

std::vector<std::string> AssetSet::hashes_for_page(std::string_view path) const {
  std::vector<std::string> hashes(table_->script_hashes.begin(), table_->script_hashes.end());
  for (const auto& page : table_->pages)
    if (page.page == path) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  return hashes;
}

std::optional<AppAsset> AssetSet::serve(std::string_view request_path, const ContentSecurityPolicy& policy,
                                        std::vector<std::string>* fallbacks) const {
  std::string base(request_path);
  const std::string candidates[] = {base, base + ".html", base + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    const EmbeddedFile* file = find(candidate);
    if (!file) {
      if (fallbacks) fallbacks->push_back(candidate);
      continue;
    }
    auto bytes = brotli_decode(file->stored, file->decoded_size);
    // A stream that fails to decode ends the request; later candidates are not tried in its place.
    if (!bytes) return std::nullopt;
    AppAsset asset{candidate, std::move(*bytes), content_type_for(candidate), std::nullopt};
    // Hashes are looked up by the path that matched: "/settings" served from "/settings.html" gets
    // the hashes of "/settings.html".
    if (asset.content_type == "text/html") asset.csp = csp_header(policy, hashes_for_page(candidate));
    return asset;
  }
  return std::nullopt;
}

}  // namespace plivor::app::context
