/*
 * Decides whether one theme token may be set, giving nothing for acceptance or a reason text for
 * refusal. validate_theme_token checks name syntax, then value syntax, then, for --pv-* names, the
 * records of the contract and census, which supply fixed values, opacity and numeric limits. The
 * URL and alpha checks work on lower-cased text with CSS escapes resolved, so `URL(` is treated
 * like `url(`. No state is kept here beyond the parsed token documents.
 */
#include "core/themes/token_validation.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/google_fonts_catalog.hpp"
#include "core/text/css.hpp"
#include "core/text/quote.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/themes/token_documents.hpp"

namespace plivor::themes {

namespace {

constexpr std::string_view reason_name = "not a CSS custom-property name (expected `--` followed by [A-Za-z0-9_-])";
constexpr std::string_view reason_value =
    "not a simple CSS value (no control characters, `;`, `{`, `}`, or url() other than data:/https:)";
constexpr std::string_view reason_internal = "is internal runtime state/geometry and cannot be themed";
constexpr std::string_view reason_unknown =
    "is not a known public --pv-* token; use a non-pv extension namespace for plugin tokens";
constexpr std::string_view reason_local =
    "is component-local and cannot be set by a theme; set it on the component's style";
constexpr std::string_view reason_source = "must be `system` or `google:<catalog-id>`";
constexpr std::string_view reason_opaque =
    "must be opaque, including all var() dependencies; use --pv-bar-opacity for bar, tile, and inner alpha or "
    "--pv-flyout-opacity for flyout alpha";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The code point at `i` (advancing it); a byte that starts no valid sequence stands for itself.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // Decoding whole sequences keeps continuation bytes from being read as characters: in C3 80
  // (U+00C0) the 80 is stepped over, while a stray 80 comes back as 0x80, which
  // check_simple_css_value refuses as a control character.
  const auto [length, scalar] = text::utf8_sequence_at(s, i);
  if (length == 0) return static_cast<unsigned char>(s[i++]);
  i += length;
  return scalar;
}

bool safe_url_target(std::string_view rest) {
  // Expects lower-cased text, since the schemes are compared byte for byte. White space is dropped
  // before the quotes but not after them, so `" https:` is refused, as are an empty argument,
  // `http:` and relative addresses.
  rest = text::trim_white_space_start(rest);
  while (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) rest.remove_prefix(1);
  return (rest.size() >= 5 && rest.starts_with("data:")) || (rest.size() >= 6 && rest.starts_with("https:"));
}

// The closing parenthesis matching the `(` at `open`, or npos.
std::size_t matching_paren(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    else if (s[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// An argument that names no URL: a colour, a keyword, a nested function.
bool names_no_url(std::string_view bare) {
  return bare.find_first_of(":/") == std::string_view::npos;
}

// One rule for every function that loads an address: url(), src(), image() and image-set() (with
// its -webkit- form). url()'s argument, and for the others each quoted string among their
// arguments and a bare first argument that has the shape of an address, must be a data: or
// https: target.
bool url_arguments_safe(std::string_view lowered) {
  for (std::string_view fn : {std::string_view("url("), std::string_view("src("), std::string_view("image("),
                              std::string_view("image-set(")}) {
    // Searching again from `at + 1`, not from past the closing parenthesis, also finds calls
    // nested in the arguments.
    for (std::size_t at = lowered.find(fn); at != std::string_view::npos; at = lowered.find(fn, at + 1)) {
      const std::size_t open = at + fn.size() - 1;
      std::size_t close = matching_paren(lowered, open);
      // An unclosed call is checked up to the end of the value, since CSS closes open functions at
      // the end of input.
      if (close == std::string_view::npos) close = lowered.size();
      const std::string_view args = lowered.substr(open + 1, close - open - 1);
      // A data: address in url() may hold quotes of its own: only its start is the target.
      if (fn == "url(") {
        if (!safe_url_target(args)) return false;
        continue;
      }
      const std::string_view first = text::trim_white_space_start(args);
      if (!first.empty() && first.front() != '"' && first.front() != '\'') {
        const std::string_view bare = first.substr(0, first.find_first_of(" \t\n\r\f,("));
        // In `image-set(url(...) 1x)` the bare word is `url` and a `(` follows it, so it is a
        // function name and not judged as an address; the `url(` pass checks that call.
        const bool nested = bare.size() < first.size() && first[bare.size()] == '(';
        if (!nested && !names_no_url(bare) && !safe_url_target(bare)) return false;
      }
      for (std::size_t i = 0; i < args.size(); ++i) {
        const char q = args[i];
        if (q != '"' && q != '\'') continue;
        const std::size_t end = args.find(q, i + 1);
        const std::string_view inner = args.substr(i + 1, end == std::string_view::npos ? args.npos : end - i - 1);
        if (!safe_url_target(inner)) return false;
        if (end == std::string_view::npos) break;
        // Moves to the closing quote so that the loop's ++i steps past it; otherwise it would be
        // taken as the opening of another string.
        i = end;
      }
    }
  }
  return true;
}

// The standard decimal floating-point grammar, or inf/infinity/nan in any case.
std::optional<double> read_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const std::string lowered = ascii_lower(body);
  if (lowered == "inf" || lowered == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();
  // One sign was removed above; without this test from_chars would accept the minus left in `+-5`.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  // from_chars takes no leading '+' and reads hex only when asked; its general format is exactly
  // the decimal grammar above.
  double v = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // Leftover text means no number: `50px` stops at `p`. For `abc` nothing is consumed, so it ends
  // here as well.
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, like strtod.
    const bool huge = lowered.find('e') != std::string::npos && lowered.find("e-") == std::string::npos;
    v = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// `absent` is the infinity picked by the caller, so a missing or non-numeric limit leaves that
// side open.
double bound(const nlohmann::json& allowed, const char* key, double absent) {
  if (!allowed.is_object()) return absent;
  const auto it = allowed.find(key);
  if (it == allowed.end() || !it->is_number()) return absent;
  return it->get<double>();
}

// Shortest decimal that reads back the same, never with an exponent.
std::string format_bound(double v) {
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (std::isnan(v)) return "NaN";
  if (v == std::floor(v) && std::fabs(v) < 1e300) {
    // An integer in this branch takes about 300 digits and a sign, so 400 bytes hold it and the
    // error code needs no test. 100 gives `100`; 0.5 goes to the code below and gives `0.5`.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
  }
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Demands the exact text `opaque`. A null or malformed record counts as not opaque, which makes
// has_non_opaque_alpha report a var() reference to an unknown token.
bool is_opaque_record(const nlohmann::json* record) {
  if (record == nullptr || !record->is_object()) return false;
  const auto allowed = record->find("allowed");
  if (allowed == record->end() || !allowed->is_object()) return false;
  const auto alpha = allowed->find("alpha");
  return alpha != allowed->end() && alpha->is_string() && alpha->get_ref<const std::string&>() == "opaque";
}

// The alpha text of a colour function's arguments, or nothing when it has none.
std::optional<std::string_view> alpha_of(std::string_view args, bool allow_comma_alpha) {
  // Separators inside nested parentheses are ignored, and a slash at the outer level wins over
  // commas. With comma alpha allowed, `0,0,0,0.5` has three outer commas and gives `0.5`, while
  // `0,0,0` gives nothing; `000/50%` gives `50%`.
  int depth = 0;
  std::size_t last_slash = std::string_view::npos, last_comma = std::string_view::npos, commas = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (depth == 0 && c == '/') last_slash = i;
    else if (depth == 0 && c == ',') {
      last_comma = i;
      ++commas;
    }
  }
  if (last_slash != std::string_view::npos) return args.substr(last_slash + 1);
  if (allow_comma_alpha && commas >= 3) return args.substr(last_comma + 1);
  return std::nullopt;
}

}  // namespace

bool check_simple_css_value(std::string_view value) {
  if (value.empty()) return false;
  for (std::size_t i = 0; i < value.size();) {
    const char32_t cp = next_code_point(value, i);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    if (cp == ';' || cp == '{' || cp == '}') return false;
  }
  const std::string lowered = ascii_lower(value);
  if (!url_arguments_safe(lowered)) return false;
  if (lowered.find('\\') != std::string::npos) {
    // Decodes the original value and lower-cases afterwards, because an escape can produce a
    // capital: `\55rl(` becomes `Url(`, then `url(`. The undecoded text holds no `url(` to find in
    // that case, so both forms must pass.
    const std::string decoded = ascii_lower(text::css_unescape(value));
    if (!url_arguments_safe(decoded)) return false;
  }
  return true;
}

std::optional<std::string> check_font_source_value(std::string_view value) {
  if (value == "system") return std::nullopt;
  if (value.size() > 6 && value.starts_with("google:")) {
    // The prefix is seven characters long, so for `google:` alone the id is empty and substr(7) is
    // still in range.
    const std::string_view id = value.substr(7);
    if (fonts::find_google_font(id) != nullptr) return std::nullopt;
    return "unknown Google Fonts catalog id " + text::quote_escaped(id) + "; choose an id returned by font_list";
  }
  return std::string(reason_source);
}

// `normalized` must be lower-case without white space, and `prefix` must end in `(`, because
// `open` is computed from its last character. True means that an alpha part is not known to be
// full: `rgba(000/50%)` gives 50 instead of 100, and an alpha that is no plain number, such as a
// var(), is reported too.
bool color_function_has_alpha(std::string_view normalized, std::string_view prefix, bool allow_comma_alpha) {
  constexpr double epsilon = std::numeric_limits<double>::epsilon();
  for (std::size_t at = normalized.find(prefix); at != std::string_view::npos;) {
    const std::size_t open = at + prefix.size() - 1;
    const std::size_t close = matching_paren(normalized, open);
    if (close == std::string_view::npos) return true;
    const std::string_view args = normalized.substr(open + 1, close - open - 1);
    if (!args.empty()) {
      if (const auto alpha = alpha_of(args, allow_comma_alpha)) {
        if (alpha->ends_with('%')) {
          const auto n = read_number(alpha->substr(0, alpha->size() - 1));
          // The negated comparison is also true for NaN, so an alpha of `nan%` is reported. Near
          // 100 epsilon is finer than the spacing of doubles, so the test demands exactly 100.
          if (!n || !(std::fabs(*n - 100.0) < epsilon)) return true;
        } else {
          const auto n = read_number(*alpha);
          if (!n || !(std::fabs(*n - 1.0) < epsilon)) return true;
        }
      }
    }
    at = normalized.find(prefix, close + 1);
  }
  return false;
}

bool has_non_opaque_alpha(std::string_view value) {
  // Escapes resolved first, as for url(): `\74ransparent` is `transparent` to the browser.
  const std::string decoded =
      value.find('\\') == std::string_view::npos ? std::string(value) : text::css_unescape(value);
  std::string n;
  n.reserve(decoded.size());
  // Dropping white space turns `rgba( 0 0 0 / 50% )` into `rgba(000/50%)`. The colour channels run
  // together, but alpha_of needs just the separators.
  for (char c : decoded) {
    if (text::is_css_white_space(c)) continue;
    n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (n.find("transparent") != std::string::npos) return true;
  for (std::size_t i = n.find('#'); i != std::string::npos; i = n.find('#', i + 1)) {
    std::size_t j = i + 1;
    while (j < n.size() && text::is_hex_digit(n[j])) ++j;
    // With four digits the last one is alpha, with eight the last two: `#000f` and `#000000ff` go
    // on, `#0008` and `#00000080` return true. Three- and six-digit colours carry no alpha.
    const std::size_t digits = j - i - 1;
    if (digits == 4 && n[i + 4] != 'f') return true;
    if (digits == 8 && n.compare(i + 7, 2, "ff") != 0) return true;
    i = j - 1;
  }
  for (std::string_view prefix : {"rgba(", "hsla("}) {
    if (color_function_has_alpha(n, prefix, true)) return true;
  }
  for (std::string_view prefix :
       {"rgb(", "hsl(", "hwb(", "lab(", "lch(", "oklab(", "oklch(", "color(", "device-cmyk(", "gray("}) {
    if (color_function_has_alpha(n, prefix, false)) return true;
  }
  // A var() counts as opaque when the record of its token says so. A plugin token has no record,
  // so a reference to it returns true. Base tokens are looked up before component tokens, as in
  // validate_theme_token.
  for (std::size_t at = n.find("var("); at != std::string::npos;) {
    const std::size_t open = at + 3;
    const std::size_t close = matching_paren(n, open);
    if (close == std::string::npos) return true;
    std::string_view inner = std::string_view(n).substr(open + 1, close - open - 1);
    int depth = 0;
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '(') ++depth;
      else if (inner[i] == ')') --depth;
      else if (inner[i] == ',' && depth == 0) cut = i;
    }
    const std::string_view name = cut == std::string_view::npos ? inner : inner.substr(0, cut);
    const nlohmann::json* record = find_base_token(name);
    if (record == nullptr) record = find_public_component_token(name);
    if (!is_opaque_record(record)) return true;
    at = n.find("var(", close + 1);
  }
  return false;
}

std::optional<std::string> validate_theme_token(std::string_view name, std::string_view value) {
  bool name_ok = name.size() >= 3 && name.starts_with("--");
  for (std::size_t i = 2; name_ok && i < name.size(); ++i) {
    const char c = name[i];
    name_ok = is_ascii_alnum(c) || c == '_' || c == '-';
  }
  if (!name_ok) return std::string(reason_name);
  if (!check_simple_css_value(value)) return std::string(reason_value);
  // Plugin tokens leave here with the syntax checks alone. `--pv` lacks the final hyphen and so
  // counts as a plugin name.
  if (name.size() < 5 || !name.starts_with("--pv-")) return std::nullopt;
  if (is_internal_token(name)) return std::string(reason_internal);

  const nlohmann::json* record = find_base_token(name);
  // If a token document failed to parse, its names find no record in it, and a name the other
  // document does not list either ends as unknown.
  if (record == nullptr) {
    const nlohmann::json* component = find_public_component_token(name);
    if (component == nullptr) return std::string(reason_unknown);
    const bool themeable = component->is_object() && component->contains("themeable") &&
                           (*component)["themeable"].is_boolean() && (*component)["themeable"].get<bool>();
    if (!themeable) return std::string(reason_local);
    record = component;
  }
  // The two font source tokens take their rule from code; the values, opacity and type in their
  // records are not consulted.
  if (name == "--pv-font-sans-source" || name == "--pv-font-mono-source") return check_font_source_value(value);

  // A named null object lets the conditional below bind a reference without a copy or a dangling
  // temporary. contains() is tested first because operator[] on a const json requires the key to
  // exist.
  static const nlohmann::json null_value;
  const nlohmann::json& allowed =
      record->is_object() && record->contains("allowed") ? (*record)["allowed"] : null_value;
  if (allowed.is_object() && allowed.contains("values") && allowed["values"].is_array()) {
    bool found = false;
    std::string listed;
    // Values are compared byte for byte, case included. Entries that are not strings are skipped
    // and stay out of the message.
    for (const auto& v : allowed["values"]) {
      if (!v.is_string()) continue;
      const auto& s = v.get_ref<const std::string&>();
      if (s == value) found = true;
      if (!listed.empty()) listed += " | ";
      listed += s;
    }
    if (!found) return "must be one of: " + listed;
  }
  if (is_opaque_record(record) && has_non_opaque_alpha(value)) return std::string(reason_opaque);

  const auto type = record->is_object() && record->contains("type") ? (*record)["type"] : null_value;
  if (type.is_string()) {
    const std::string& t = type.get_ref<const std::string&>();
    // Records of other types pass without a further check.
    if (t == "percentage" || t == "number") {
      const bool percentage = t == "percentage";
      const std::string type_reason = "must be a \"" + t + "\"";
      std::string_view text = value;
      if (percentage) {
        if (!text.ends_with('%')) return type_reason;
        text.remove_suffix(1);
      }
      const auto number = read_number(::plivor::text::trim_white_space(text));
      if (!number) return type_reason;
      const double lo = bound(allowed, "minimum", -std::numeric_limits<double>::infinity());
      const double hi = bound(allowed, "maximum", std::numeric_limits<double>::infinity());
      // Written as a negation so that NaN, which compares false, is refused. `150%` with limits 0
      // and 100 reads as 150 and gives `must be between 0% and 100%`; without a maximum the text
      // ends in `inf%`.
      if (!(lo <= *number && *number <= hi)) {
        const std::string unit = percentage ? "%" : "";
        return "must be between " + format_bound(lo) + unit + " and " + format_bound(hi) + unit;
      }
    }
  }
  return std::nullopt;
}

}  // namespace plivor::themes
