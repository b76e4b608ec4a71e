// The one gate through which catalog bytes become a Listing: the detached minisign signature
// made with the store's key must verify over exactly those bytes (prehashed signatures only),
// then the bytes must read as a Listing of schema 1. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/minisign/minisign.hpp"
#include "core/store/catalog.hpp"
#include "core/store/store_error.hpp"

namespace plivor::store {

// The one catalog schema this program reads.
inline constexpr std::uint32_t catalog_schema = 1;

// The store's public key as verification needs it.
using StoreKey = minisign::PublicKey;

// The key's 56-character base64 text; CatalogError::Key with the verifier's message otherwise.
std::expected<StoreKey, CatalogError> decode_store_key(std::string_view text);

// Signature, then the document, then its schema; the first failure is the answer.
std::expected<Listing, CatalogError> verify_catalog(std::string_view catalog, std::string_view signature,
                                                    const StoreKey& key);

}  // namespace plivor::store
