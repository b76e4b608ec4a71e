/*
 * Decides whether a web address may be handed to another program, and gives the reason when it may
 * not. validate_external_url runs its checks from the whole text down to the host and returns at
 * the first failure, so later checks can count on the earlier ones.
 */
#include "core/shortcuts/external_url.hpp"

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace {

constexpr std::size_t max_url_bytes = 2048;

bool control_or_space(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c);
}

// Bytes that are not UTF-8 cannot be handed on as an address either.
bool has_control_or_space(std::string_view url) {
  for (std::size_t at = 0; at < url.size();) {
    const auto [length, scalar] = text::utf8_sequence_at(url, at);
    // The length is tested first: a zero would leave at where it is and the loop would never end.
    if (length == 0 || control_or_space(scalar)) return true;
    at += length;
  }
  return false;
}

// Only text is folded, so prefix must be given in lower case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<ShortcutError> validate_external_url(std::string_view url) {
  if (url.size() > max_url_bytes) return ShortcutError::refused(url, "URL is longer than 2048 characters");
  if (has_control_or_space(url)) return ShortcutError::refused(url, "URL contains whitespace or control characters");
  // Holds the length of the matched prefix, which is where the host begins.
  std::size_t scheme = 0;
  if (starts_with_ascii_nocase(url, "https://")) scheme = 8;
  else if (starts_with_ascii_nocase(url, "http://")) scheme = 7;
  else return ShortcutError::refused(url, "only http:// and https:// URLs open externally");
  const std::string_view rest = url.substr(scheme);
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty()) return ShortcutError::refused(url, "URL has no host");
  if (host.find('\\') != std::string_view::npos) return ShortcutError::refused(url, "URL host contains a backslash");
  return std::nullopt;
}

}  // namespace plivor::shortcuts
