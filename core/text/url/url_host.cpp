/*
 * Turns the host text of a URL into its normal form, and holds the percent-encoding sets the URL
 * parser uses. parse_url_host picks the route: brackets mean IPv6, a scheme that is not special
 * gets an opaque host, and the rest is decoded, converted to an ASCII domain label by label and
 * checked for forbidden bytes. Only after that is a name ending in a number read as IPv4. Failures
 * travel up as short error texts.
 */
#include "core/text/url/url_host.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "core/text/percent.hpp"

namespace plivor::text::detail {

namespace {

// The length is spelt out because the list begins with NUL, at which a plain literal would end. It
// must change with the list.
constexpr std::string_view kForbiddenHost = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);

bool forbidden_host(unsigned char c) { return kForbiddenHost.find(static_cast<char>(c)) != std::string_view::npos; }
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Gives at least one part, so back() is valid for callers. A closing dot shows as an empty last
// part: "a." gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// A number of an IPv4 address: decimal, octal after "0", hexadecimal after "0x". Values past
// 2^32 are held at 2^32, which every caller refuses.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // A lone "0" falls through as decimal, while "0x" with nothing after it gives 0. "08" is
  // refused, since 8 is no octal digit.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const int d = hex_digit_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    // Holding the value at 2^32 keeps the next multiplication by at most 16 well within 64 bits,
    // however long the input is.
    value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d), 1ULL << 32);
  }
  return value;
}

// Decides whether a name must be an IPv4 address. One dot at the end is ignored.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // Digits alone suffice even where ipv4_number refuses them: "a.09" then goes to parse_ipv4 and
  // fails, and is not accepted as a domain name.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::unexpected("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  }
  const std::uint64_t last = numbers.back();
  if (last >= (1ULL << (8 * (5 - numbers.size())))) return std::unexpected("invalid IPv4 address");
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

std::expected<std::string, std::string> parse_ipv6(std::string_view s) {
  const std::unexpected<std::string> bad("invalid IPv6 address");
  // Starts as zeros, so pieces skipped by "::" need no writing.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad;
    p += 2;
    // Holds the index of the first piece after "::", to which the pieces that follow are anchored
    // when they move to the end.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad;
    if (at(p) == ':') {
      if (compress) return bad;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad;
      // The digits were read as hexadecimal, but the dot shows they begin an IPv4 tail, so they
      // are read again as decimal.
      p -= length;
      // The tail fills two pieces, so at most six may come before it.
      if (piece > 6) return bad;
      int seen = 0;
      while (at(p) != -1) {
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return bad;
          }
        }
        if (!is_digit(at(p))) return bad;
        std::optional<unsigned> part;
        while (is_digit(at(p))) {
          const unsigned d = static_cast<unsigned>(at(p) - '0');
          if (!part) {
            part = d;
          } else if (*part == 0) {
            // A part of an IPv4 tail may not have a leading zero: "0" passes, "01" does not.
            return bad;
          } else {
            *part = *part * 10 + d;
          }
          if (*part > 255) return bad;
          ++p;
        }
        // Two decimal parts share a piece: 1 and then 2 give 1 * 0x100 + 2 = 0x0102. The piece
        // index therefore moves on after the second and fourth parts.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is refused. In "1::" the second colon is still to come here and
      // is handled at the top of the loop.
      if (at(p) == -1) return bad;
    } else if (at(p) != -1) {
      return bad;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end. For "::1" the 1 was stored at index 1 and one swap
    // puts it at 7, leaving zeros before it.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }

  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> run_start;
  // Starting at 1 leaves a single zero piece written as "0", and the strict comparison below lets
  // the first of equally long runs win.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      run_start = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (run_start == i) {
      // After an earlier piece one colon is already written, so a single one completes the "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string digits;
    // The test for empty digits makes the loop run once for a zero piece, giving "0".
    for (unsigned v = address[i]; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
    out += digits;
    if (i != 7) out += ':';
  }
  return out + "]";
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_ace_prefix(std::string_view label) { return label.size() >= 4 && ascii_lower(label.substr(0, 4)) == "xn--"; }

// The label's A-label by libidn2. Labels are handed over one at a time so that ASCII labels
// keep the Standard's lenient rules (hyphens anywhere), which whole-name IDNA2008 checks refuse.
std::expected<std::string, std::string> label_to_ascii(std::string_view label) {
  // An ASCII label that starts with "xn--" still goes to libidn2, since it claims to be encoded
  // already.
  if (is_ascii(label) && !starts_with_ace_prefix(label)) return ascii_lower(label);
  const std::string input(label);
  char* raw = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // Frees the library's buffer on every return path; free accepts null.
  std::unique_ptr<char, decltype(&std::free)> owned(raw, &std::free);
  if (rc != IDN2_OK || !raw) return std::unexpected(std::string("invalid international domain name: ") + idn2_strerror(rc));
  return std::string(raw);
}

// The full stops UTS #46 treats as label separators: "." and its ideographic, full-width and
// half-width forms.
std::size_t separator_at(std::string_view s, std::size_t i) {
  if (s[i] == '.') return 1;
  // Near the end this view is shorter than three bytes and then matches none of the forms.
  const auto rest = s.substr(i, 3);
  if (rest == "\xE3\x80\x82" || rest == "\xEF\xBC\x8E" || rest == "\xEF\xBD\xA1") return 3;
  return 0;
}

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0;; ) {
    // The end counts as a separator, so the last label is converted in the same way; the loop then
    // stops before writing a dot.
    const std::size_t sep = i < domain.size() ? separator_at(domain, i) : 1;
    if (sep == 0) {
      ++i;
      continue;
    }
    const auto label = domain.substr(start, i - start);
    // Empty labels are kept as they are, so "a..b" and a closing dot pass through unchanged.
    if (!label.empty()) {
      auto ascii = label_to_ascii(label);
      if (!ascii) return ascii;
      out += *ascii;
    }
    if (i >= domain.size()) break;
    out += '.';
    i += sep;
    start = i;
  }
  if (out.empty()) return std::unexpected("empty host");
  return out;
}

}  // namespace

void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set) {
  bool encode = c < 0x20 || c > 0x7E;
  // The sets build on each other: c0_control stops at controls and bytes above 0x7E, and the
  // others add punctuation. "%" is in none of them, so text that is already escaped passes
  // through.
  if (!encode && set != EncodeSet::c0_control) {
    encode = c == ' ' || c == '"' || c == '<' || c == '>';
    if (set == EncodeSet::fragment) {
      encode = encode || c == '`';
    } else {
      encode = encode || c == '#';
      if (set == EncodeSet::special_query) encode = encode || c == '\'';
      if (set == EncodeSet::path || set == EncodeSet::userinfo) encode = encode || c == '?' || c == '`' || c == '{' || c == '}';
      if (set == EncodeSet::userinfo) {
        encode = encode || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
      }
    }
  }
  if (!encode) {
    out += static_cast<char>(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

std::expected<std::string, std::string> parse_url_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Opaque hosts keep their letter case and are not read as IPv4.
  if (!special) {
    for (unsigned char c : input) {
      if (forbidden_host(c)) return std::unexpected("invalid host");
    }
    std::string out;
    for (unsigned char c : input) append_percent_encoded(out, c, EncodeSet::c0_control);
    return out;
  }
  // Escapes are undone before the name is converted, so "%65x.com" and "ex.com" give the same
  // host.
  const std::string domain = decode_utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  // Checked after decoding and conversion, so that a "/" written as "%2F" is caught as well.
  for (unsigned char c : *ascii) {
    if (forbidden_domain(c)) return std::unexpected("invalid host");
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace plivor::text::detail
