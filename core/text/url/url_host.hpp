// The host parser of the URL reader: IPv6 in brackets, opaque hosts of other schemes, and
// domains of special schemes (percent-decoded, IDNA, then IPv4 when the name ends in a number).
// The result is the host's serialisation. Pure; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace plivor::text::detail {

// The percent-encode sets of the URL Standard, each a superset of the one before it (the
// special-query set adds "'" to the query set and sits beside it).
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Appends the byte, or "%" and its two upper-case hexadecimal digits when the set holds it.
// Bytes of UTF-8 sequences (0x80 and above) are in every set.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);

std::expected<std::string, std::string> parse_url_host(std::string_view input, bool special);

}  // namespace plivor::text::detail
