/*
 * Turns an absolute URL into its parts with a state machine over bytes, and writes the parts back
 * as text. parse_url first cleans the input with preprocess, then Parser::run feeds one byte at a
 * time to step, which collects text in buffer_ and moves finished parts into url_. Hosts are
 * handed to detail::parse_url_host. States hand a byte on to the next state by moving p_ back, so
 * the order of pointer moves and state changes matters throughout.
 */
#include "core/text/url/url.hpp"

#include <array>
#include <utility>

#include "core/text/percent.hpp"
#include "core/text/url/url_host.hpp"

namespace plivor::text {

namespace {

using detail::append_percent_encoded;
using detail::EncodeSet;

// Bytes are passed as 0 to 255, so -1 cannot be mistaken for one, not even for NUL or 0xFF.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Both "C:" and "C|" count here; the path state rewrites "|" to ":" so that later checks can use
// the stricter form below.
bool is_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

std::string ascii_lower(std::string_view s) {
  std::string out;
  for (char c : s) out += lower(static_cast<unsigned char>(c));
  return out;
}

// Segments are compared after percent-encoding, which leaves "%" alone, so an escaped dot still
// reads "%2e" or "%2E" and has to be matched as text.
bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const auto l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Leading and trailing C0 controls and spaces go, and every tab and line break inside.
std::string preprocess(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : input.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  // From here on the text is valid UTF-8, so bytes of 0x80 and above belong to whole characters
  // and can be percent-encoded one by one.
  return decode_utf8_lossy(out);
}

enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Good for one parse: run() moves url_ out, and the flags and buffer are not reset.
class Parser {
 public:
  explicit Parser(std::string input) : in_(std::move(input)) {}

  std::expected<Url, std::string> run() {
    // A step may move the pointer back, also from the end, so that the next state sees the same
    // character again.
    for (;;) {
      if (auto error = step(at(p_))) return std::unexpected(std::move(*error));
      if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
      ++p_;
    }
    return std::move(url_);
  }

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEof;
  }
  // The text after the current byte, for looking ahead; empty at or past the last byte.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < in_.size() ? std::string_view(in_).substr(next) : std::string_view();
  }
  bool special() const { return url_.is_special(); }
  // A backslash acts as a slash for special schemes only; elsewhere it is ordinary text.
  bool ends_component(int c) const { return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\'); }

  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 && is_normalized_drive_letter(url_.path[0])) return;
    if (!url_.path.empty()) url_.path.pop_back();
  }

  // Here and in step a returned text is the error; nullopt means success.
  std::optional<std::string> set_host(std::string_view text) {
    auto host = detail::parse_url_host(text, special());
    if (!host) return std::move(host.error());
    url_.host = std::move(*host);
    return std::nullopt;
  }

  // One step of the state machine on `c`; an error text ends the parse.
  std::optional<std::string> step(int c) {
    switch (state_) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer_ += lower(c);
          state_ = State::scheme;
          return std::nullopt;
        }
        return "relative URL without a base";

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += lower(c);
          return std::nullopt;
        }
        if (c != ':') return "relative URL without a base";
        // The exchange also empties buffer_, which the following states expect.
        url_.scheme = std::exchange(buffer_, {});
        // "file" must be tested first, because it is a special scheme too but has its own rules
        // for slashes and hosts.
        if (url_.scheme == "file") {
          state_ = State::file;
        } else if (special()) {
          state_ = State::special_authority_slashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::path_or_authority;
          ++p_;
        } else {
          url_.opaque_path = true;
          // The opaque_path state appends to path[0], so that element must exist before it runs.
          url_.path.assign(1, {});
          state_ = State::opaque_path;
        }
        return std::nullopt;

      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return std::nullopt;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          --p_;
        }
        return std::nullopt;

      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --p_;
        }
        return std::nullopt;

      case State::authority:
        if (c == '@') {
          // Only the last "@" ends the credentials, so an earlier one was data and is put back
          // encoded: "u@v@h" gives the username "u%40v" and the host "h".
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (unsigned char b : buffer_) {
            // The first ":" divides name from password and is dropped; later ones are encoded, so
            // "a:b:c@h" has the password "b%3Ac".
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_percent_encoded(password_token_seen_ ? url_.password : url_.username, b, EncodeSet::userinfo);
          }
          buffer_.clear();
        } else if (ends_component(c)) {
          if (at_sign_seen_ && buffer_.empty()) return "invalid credentials";
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return std::nullopt;

      case State::host:
        // Colons inside brackets belong to an IPv6 address, so "[::1]:80" is divided at the last
        // one.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return "missing host";
          if (auto error = set_host(buffer_)) return error;
          buffer_.clear();
          state_ = State::port;
        } else if (ends_component(c)) {
          // The byte that ends the host is left for path_start, which needs to see "/", "?" or "#"
          // itself.
          --p_;
          if (special() && buffer_.empty()) return "missing host";
          if (auto error = set_host(buffer_)) return error;
          buffer_.clear();
          state_ = State::path_start;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        return std::nullopt;

      case State::port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
          return std::nullopt;
        }
        if (!ends_component(c)) return "invalid port";
        if (!buffer_.empty()) {
          unsigned long port = 0;
          for (char d : buffer_) {
            port = port * 10 + static_cast<unsigned long>(d - '0');
            // Checked after each digit, so a long run of digits cannot overflow; leading zeros do
            // no harm.
            if (port > 65535) return "invalid port";
          }
          // For a scheme without a default the optional is empty and equals no number, so the port
          // is kept.
          if (default_port(url_.scheme) == port) {
            url_.port.reset();
          } else {
            url_.port = static_cast<std::uint16_t>(port);
          }
          buffer_.clear();
        }
        state_ = State::path_start;
        --p_;
        return std::nullopt;

      case State::file:
        url_.host = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
        } else {
          state_ = State::path;
          --p_;
        }
        return std::nullopt;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
        } else {
          state_ = State::path;
          --p_;
        }
        return std::nullopt;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          // The terminator is read again by the next state. After a drive letter that is the path
          // state, which pushes the still full buffer_ as a segment.
          --p_;
          if (is_drive_letter(buffer_)) {
            // "file://C:/x" names a drive, not a host: the buffer becomes the first segment.
            state_ = State::path;
          } else if (buffer_.empty()) {
            url_.host = std::string();
            state_ = State::path_start;
          } else {
            if (auto error = set_host(buffer_)) return error;
            if (url_.host == "localhost") url_.host = std::string();
            buffer_.clear();
            state_ = State::path_start;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return std::nullopt;

      case State::path_start:
        if (special()) {
          state_ = State::path;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query = std::string();
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (c != kEof) {
          state_ = State::path;
          if (c != '/') --p_;
        }
        return std::nullopt;

      case State::path:
        if (ends_component(c)) {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot(buffer_)) {
            shorten_path();
            // A dot segment at the end leaves an empty one, which keeps the closing slash:
            // "/a/b/.." pops "b", adds "" and is written "/a/".
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer_)) {
            if (!slash) url_.path.emplace_back();
          } else {
            if (url_.scheme == "file" && url_.path.empty() && is_drive_letter(buffer_)) buffer_[1] = ':';
            url_.path.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query = std::string();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          }
        } else {
          // Encoding happens on the way into buffer_; "%" is not in the set, so existing escapes
          // stay as they are and are not encoded twice.
          append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
        }
        return std::nullopt;

      case State::opaque_path:
        if (c == '?') {
          url_.query = std::string();
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (c != kEof) {
          // Opaque paths keep spaces, quotes and dot segments; just controls and bytes above 0x7E
          // are encoded.
          append_percent_encoded(url_.path[0], static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        return std::nullopt;

      case State::query:
        if (c == '#' || c == kEof) {
          for (unsigned char b : buffer_) {
            // Special schemes also encode the single quote.
            append_percent_encoded(*url_.query, b, special() ? EncodeSet::special_query : EncodeSet::query);
          }
          buffer_.clear();
          if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return std::nullopt;

      case State::fragment:
        if (c != kEof) append_percent_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::string in_;
  // Signed, so that stepping back and comparing with the input size need no care about wrapping.
  std::ptrdiff_t p_ = 0;
  State state_ = State::scheme_start;
  // The raw or encoded text of the part being read. A state that finishes a part clears it, except
  // where a drive letter is passed on to the path state.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Url url_;
};

// -1 marks a special scheme that has no default port; default_port skips it.
constexpr std::array<std::pair<std::string_view, int>, 6> kSpecial = {{
    {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const auto& [name, port] : kSpecial) {
    if (name == scheme) return true;
  }
  return false;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecial) {
    if (name == scheme && port >= 0) return static_cast<std::uint16_t>(port);
  }
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::serialize() const {
  std::string out = scheme + ":";
  // Presence decides, not content: an empty host still writes "//", and below an empty query or
  // fragment still writes its "?" or "#".
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      // With a password alone the text is ":pw@".
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    out += path.empty() ? std::string() : path[0];
  } else {
    // "/." keeps a path that starts with an empty segment from reading as a host.
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::expected<Url, std::string> parse_url(std::string_view input) { return Parser(preprocess(input)).run(); }

}  // namespace plivor::text
