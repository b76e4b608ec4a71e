// What every download of the program checks on a response: its media type, its status phrase,
// and a body read with a size limit.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/http_util/error_chain.hpp"
#include "app/http_util/http_client.hpp"

namespace plivor::app::http_util {

// The whole body, at most `limit` bytes: "<label> exceeded the size limit" when the announced
// length or the bytes received pass the limit, "cannot read <label>" with the transport's error
// as cause, "<label> was empty or exceeded the size limit" for an empty body. A body of exactly
// `limit` bytes is accepted.
std::expected<std::string, ErrorChain> read_body_limited(Response response, std::uint64_t limit,
                                                         std::string_view label);

// True only when the response has a Content-Type of visible ASCII and tabs whose part before
// the first ';', trimmed, equals `expected` ignoring ASCII case.
bool content_type_is(const Headers& headers, std::string_view expected);

// "404 Not Found"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_text(unsigned status);

}  // namespace plivor::app::http_util
