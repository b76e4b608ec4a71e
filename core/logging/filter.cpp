/*
 * Parses comma-separated directives, either a bare level or target=level, and decides by them
 * which log events pass. Parsing is all or nothing: one malformed part rejects the whole text, and
 * the environment path then falls back to the defaults. The directives are kept in the order
 * written, because enabled() uses that order to settle ties.
 */
#include "core/logging/filter.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/text/utf8.hpp"

namespace plivor::logging {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<LevelFilter> parse_level(std::string_view s) {
  std::string lower(s);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "trace") return LevelFilter::trace;
  if (lower == "debug") return LevelFilter::debug;
  if (lower == "info") return LevelFilter::info;
  if (lower == "warn") return LevelFilter::warn;
  if (lower == "error") return LevelFilter::error;
  if (lower == "off") return LevelFilter::off;
  return std::nullopt;
}

// Rejects characters that would make a directive ambiguous; a target with an inner space or a
// bracket fails the whole parse.
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::ranges::none_of(t, [](unsigned char c) {
    return std::isspace(c) || c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"';
  });
}

}  // namespace

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {}

std::optional<Filter> Filter::parse(std::string_view text) {
  std::vector<Directive> out;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view part = trim(text.substr(0, comma));
    // Blank parts are skipped, so "info," parses like "info".
    if (!part.empty()) {
      // Splits at the first '='. In "a=b=info" the level would be "b=info", which is no level, so
      // the text is rejected.
      const auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        auto level = parse_level(part);
        if (!level) return std::nullopt;
        out.push_back({"", *level});
      } else {
        const std::string_view target = trim(part.substr(0, eq));
        auto level = parse_level(trim(part.substr(eq + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        out.push_back({std::string(target), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return Filter(std::move(out));
}

Filter Filter::defaults() {
  return Filter({{"", LevelFilter::info}, {std::string(kMcpProtocolTarget), LevelFilter::warn}});
}

Filter Filter::from_env_value(const char* value) {
  // An unset variable and one that is not valid UTF-8 are treated alike, and the check comes
  // before any parsing.
  if (value == nullptr || !::plivor::text::is_valid_utf8(value)) return defaults();
  if (auto parsed = parse(value)) return std::move(*parsed);
  return defaults();
}

Filter Filter::from_env() { return from_env_value(std::getenv(kFilterEnvVar)); }

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    // The match is a plain text prefix, not one by path segment. With
    // "plivor_core=warn,plivor_core::i18n=debug" a debug event of plivor_core::i18n passes, since
    // the longer target decides.
    if (!target.starts_with(d.target)) continue;
    // Longest module path wins; among equals the later directive does.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  if (best == nullptr || best->level == LevelFilter::off) return false;
  // Compares the numbers of two enums, so Level and LevelFilter must keep matching values that
  // rise with severity.
  return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(best->level);
}

std::optional<Level> Filter::most_verbose() const {
  std::optional<Level> result;
  for (const Directive& d : directives_) {
    // "off" lets no event through, so it is left out before the cast to Level; with no other
    // directive the result is empty.
    if (d.level == LevelFilter::off) continue;
    const auto l = static_cast<Level>(d.level);
    // The lowest number is the most verbose. Targets are ignored, so this is a bound over all
    // directives and enabled() may still refuse an event at that level.
    if (!result || l < *result) result = l;
  }
  return result;
}

}  // namespace plivor::logging
