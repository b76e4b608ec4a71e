// The embedded front-end files: lookup by exact path, Brotli decode, content types, and the
// response for a request of the application origin with its content-security policy.
// Read-only after construction; any thread.
#pragma once

#include "app/context/asset_table.hpp"
#include "app/context/content_security_policy.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::app::context {

struct AppAsset {
  std::string path;  // the table path actually served (after fallbacks)
  std::string bytes;
  std::string content_type;
  std::optional<std::string> csp;  // the Content-Security-Policy header, for HTML pages
};

class AssetSet {
 public:
  explicit AssetSet(const AssetTable& table) : table_(&table) {}

  bool built() const { return table_->built; }
  std::string_view source() const { return table_->source; }
  std::span<const EmbeddedFile> list() const { return table_->files; }

  // Decoded bytes of exactly this path, or nothing. A corrupt stream is nothing too.
  std::optional<std::string> get(std::string_view path) const;
  // The script hashes followed by the page's own inline-script hashes.
  std::vector<std::string> hashes_for_page(std::string_view path) const;

  // Serving a request path: exact, then +".html", then +"/index.html", then "/index.html".
  // `fallbacks` receives each path that was tried and missed, for the caller's debug log.
  std::optional<AppAsset> serve(std::string_view request_path, const ContentSecurityPolicy& policy,
                                std::vector<std::string>* fallbacks = nullptr) const;

 private:
  const EmbeddedFile* find(std::string_view path) const;
  const AssetTable* table_;
};

std::string content_type_for(std::string_view path);
std::optional<std::string> brotli_decode(std::span<const unsigned char> stored, std::size_t size_hint);

}  // namespace plivor::app::context
