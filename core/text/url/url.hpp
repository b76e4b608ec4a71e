// URLs as browsers read them (WHATWG URL Standard): the basic parser for absolute URLs, special
// and other schemes, hosts (domains through IDNA, IPv4 in every form the Standard reads, IPv6,
// opaque hosts) and the serialisation. An international domain name goes through libidn2
// (UTS #46, nontransitional); a name it refuses makes the URL fail, which is stricter than a
// browser for a few symbols such as emoji. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::text {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: a domain, "1.2.3.4", "[::1]", opaque, or empty
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;  // segments; with opaque_path, the one opaque path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The href: the normalised text of the URL.
  std::string serialize() const;
};

// "ftp", "file", "http", "https", "ws" and "wss".
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses an absolute URL (no base). Input that is not valid UTF-8 is read with U+FFFD in place
// of the bad bytes. The error is a short reason ("invalid host", "relative URL without a base").
std::expected<Url, std::string> parse_url(std::string_view input);

}  // namespace plivor::text
