/*
 * Turns version text into a SemVer, writes it back and orders two versions by precedence.
 * SemVer::parse cuts off the build part, then the pre-release part, and reads the three numbers
 * before it checks the identifiers, so the first error reported follows that order. A failure in a
 * helper travels up as the message inside std::expected. The ordering relies on parse having
 * refused leading zeros in numeric pre-release identifiers.
 */
#include "core/semver/semver.hpp"

#include <algorithm>
#include <charconv>

namespace plivor::semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
// True for empty text too, so both parsers below test for emptiness before they call it.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// One of the three numbers: digits only, no leading zero, within 64 bits.
std::expected<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view which) {
  const std::string name = "the " + std::string(which) + " version";
  if (text.empty()) return std::unexpected(name + " is missing");
  if (!all_digits(text)) return std::unexpected(name + " " + quoted(text) + " is not a number");
  if (text.size() > 1 && text[0] == '0') return std::unexpected(name + " " + quoted(text) + " has a leading zero");
  std::uint64_t value = 0;
  // Only digits are left here, so the conversion can fail only by overflow: 18446744073709551615
  // fits and 18446744073709551616 does not.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::unexpected(name + " " + quoted(text) + " is too large");
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers have no leading zero.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, bool pre_release) {
  const std::string what = pre_release ? "pre-release" : "build";
  std::vector<std::string> out;
  for (;;) {
    // Without a dot, substr(0, npos) takes all that is left and the loop ends after it. "a..b"
    // gives "a" and then an empty identifier, which fails; a trailing dot fails in the same way.
    const std::size_t dot = text.find('.');
    const std::string_view id = text.substr(0, dot);
    if (id.empty()) return std::unexpected("a " + what + " identifier is empty");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return std::unexpected("the " + what + " identifier " + quoted(id) +
                             " holds a character other than 0-9, A-Z, a-z and \"-\"");
    // "0" and "0a" pass, "01" does not. compare_identifier depends on this, since it takes the
    // longer run of digits as the larger number.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id))
      return std::unexpected("the pre-release identifier " + quoted(id) + " has a leading zero");
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Without leading zeros, the longer number is the larger one; no overflow for any length.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // Digits of equal length sort alike as text and as numbers: "19" comes before "21" either way.
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("the version is empty"));
  SemVer v;
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // The build part goes first because it may hold "-": "1.0.0+a-b" has a build and no pre-release.
  // A second "+" stays in build_text, where the identifier check refuses it.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  // The flag tells "1.0.0-" from "1.0.0": pre_text is empty for both, but the first must fail.
  bool has_pre = false;
  // The first dash ends the numbers; later ones belong to identifiers, as in "rc.1.x-y".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }
  std::uint64_t* numbers[] = {&v.major, &v.minor, &v.patch};
  const std::string_view names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? rest.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) {
      // The number at hand is checked before the next one is called missing, so "a" is reported as
      // not a number and "1" as lacking its minor version.
      if (auto n = parse_number(rest, names[i]); !n) return std::unexpected(n.error());
      return std::unexpected("the " + std::string(names[i + 1]) + " version is missing");
    }
    std::string_view part = rest.substr(0, dot);
    if (i == 2) {
      if (const std::size_t extra = part.find('.'); extra != std::string_view::npos)
        return std::unexpected(std::string("there are more than three numbers before the pre-release and build parts"));
    }
    auto n = parse_number(part, names[i]);
    if (!n) return std::unexpected(n.error());
    *numbers[i] = *n;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

// Identifiers are kept as text, so a build part such as "007" comes back with its zeros.
std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

// The == in the header is built on this, so two equal versions can still differ in to_string().
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release comes before its release.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Identifiers are compared up to the shorter list; if all of those match, the shorter list comes
  // first, as "a" before "a.0".
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace plivor::semver
