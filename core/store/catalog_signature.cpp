/*
 * Turns key text into a StoreKey and signed bytes into a Listing, mapping each failure to its own
 * CatalogError kind.
 */
#include "core/store/catalog_signature.hpp"

namespace plivor::store {

std::expected<StoreKey, CatalogError> decode_store_key(std::string_view text) {
  auto key = minisign::decode_public_key(text);
  if (!key) return std::unexpected(CatalogError::key(std::string(minisign::message(key.error()))));
  return *key;
}

std::expected<Listing, CatalogError> verify_catalog(std::string_view catalog, std::string_view signature,
                                                    const StoreKey& key) {
  // Unsigned or altered bytes never reach the reader.
  if (auto verified = minisign::verify(catalog, signature, key, minisign::Legacy::refuse); !verified) {
    return std::unexpected(CatalogError::signature(std::string(minisign::message(verified.error()))));
  }
  auto listing = read_listing(catalog);
  if (!listing) return std::unexpected(CatalogError::parse_error(std::move(listing.error())));
  // Checked last because the number comes from the parsed listing: a signed, readable document
  // with schema 2 ends here, while an unreadable one has already ended as a parse error.
  if (listing->schema != catalog_schema) return std::unexpected(CatalogError::unsupported_schema(listing->schema));
  return std::move(*listing);
}

}  // namespace plivor::store
