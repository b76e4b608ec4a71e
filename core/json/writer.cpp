/*
 * Prints both value models as JSON text through one recursive walk, whose indent and sort
 * arguments make the file, compact and value forms. The walk appends to a single string passed
 * down by reference; strings go through the escaper and floats through the number formatter.
 * Floats are first reduced to their shortest round-trip digits and an exponent, then laid out with
 * or without that exponent. Broken UTF-8 and non-finite numbers are replaced instead of reported,
 * so the text can still be parsed.
 */
#include "core/json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/text/utf8.hpp"

namespace plivor::json {
namespace {

// The shortest decimal digits of |value| and the exponent of the first digit (d.ddd x 10^exp).
struct Digits {
  // Digits only, without point or sign: 1.5e-7 is held as "15" with exponent -7.
  std::string digits;
  int exponent = 0;
};

// Expects a finite value; the sign is dropped by fabs and must be passed on separately by the
// caller.
Digits shortest_digits(double value) {
  // The longest shortest form of a double, such as 1.7976931348623157e+308, takes well under 64
  // characters, so the conversion cannot run out of room.
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::scientific);
  (void)ec;
  std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const auto e = text.find('e');
  Digits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  int exp = 0;
  // from_chars accepts a leading minus but no plus, so the plus of "1e+21" is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exp);
  out.exponent = exp;
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

std::string positional(const Digits& d, bool negative) {
  std::string out = negative ? "-" : "";
  const int length = static_cast<int>(d.digits.size());
  // Zero or negative when the number is below 1. 0.0001 has exponent -4, so point is -3 and three
  // zeros go between "0." and the digit.
  const int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= length) {
    // The digits end before the point does: 100.0 is the digit "1" with point 3, so two zeros are
    // added, then ".0" to keep it a float.
    out += d.digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else {
    // The point falls inside the digits: 123456789.125 has twelve digits and point 9, so it is
    // split after the ninth.
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(point));
  }
  return out;
}

void write_number_or_scalar(std::string& out, const auto& v) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::null: out += "null"; break;
    case value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
    case value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
    case value_t::number_float: out += format_double(v.template get<double>()); break;
    case value_t::string: append_escaped(out, v.template get_ref<const std::string&>()); break;
    case value_t::binary: out += "null"; break;  // not produced by this layer
    default: break;
  }
}

// A negative indent means one line; otherwise it is the number of spaces for each level. `depth`
// is the level of the value itself, so its elements go one deeper and its closing bracket returns
// to its own.
template <class J>
void write(std::string& out, const J& v, int indent, int depth, bool sort) {
  using nlohmann::detail::value_t;
  auto newline = [&](int d) {
    if (indent < 0) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(d * indent), ' ');
  };
  if (v.type() == value_t::array) {
    const auto& array = v.template get_ref<const typename J::array_t&>();
    // An empty container returns early, or the indented form would put a line break between its
    // brackets.
    if (array.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& element : array) {
      if (!first) out.push_back(',');
      first = false;
      newline(depth + 1);
      write(out, element, indent, depth + 1, sort);
    }
    newline(depth);
    out.push_back(']');
    return;
  }
  if (v.type() == value_t::object) {
    const auto& object = v.template get_ref<const typename J::object_t&>();
    if (object.empty()) {
      out += "{}";
      return;
    }
    std::vector<const typename J::object_t::value_type*> members;
    members.reserve(object.size());
    for (const auto& member : object) members.push_back(&member);
    if (sort) {
      // std::string compares chars as unsigned bytes, so UTF-8 keys come after ASCII ones. Only
      // the pointers move; the value is left as it is.
      std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
    }
    out.push_back('{');
    bool first = true;
    for (const auto* member : members) {
      if (!first) out.push_back(',');
      first = false;
      newline(depth + 1);
      append_escaped(out, member->first);
      out += indent < 0 ? ":" : ": ";
      write(out, member->second, indent, depth + 1, sort);
    }
    newline(depth);
    out.push_back('}');
    return;
  }
  write_number_or_scalar(out, v);
}

template <class J>
std::string render(const J& v, int indent, bool sort, bool final_newline) {
  std::string out;
  write(out, v, indent, 0, sort);
  if (final_newline) out.push_back('\n');
  return out;
}

}  // namespace

// Plain runs are copied whole, and the loop stops only at a byte that needs a decision: a quote, a
// backslash, a control character or the start of a non-ASCII sequence.
void append_escaped(std::string& out, std::string_view s, Escape escape) {
  static constexpr char hex[] = "0123456789abcdef";
  const unsigned char last_plain = escape == Escape::controls_and_delete ? 0x7E : 0x7F;
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p != end) {
    const auto* run = p;
    while (p != end && *p >= 0x20 && *p != '"' && *p != '\\' && *p <= last_plain) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      // Copy a well-formed sequence; replace a broken byte.
      const std::size_t at = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(s.data()));
      // A length of 0 marks a broken byte. Only that one byte is skipped, so the next is judged
      // afresh and valid text after it is kept.
      const std::size_t n = text::utf8_sequence_at(s, at).length;
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++p;
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
      continue;
    }
    ++p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.push_back('"');
}

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  // Zero is handled apart to keep its sign, which a comparison with 0 does not show.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const Digits d = shortest_digits(value);
  const bool negative = std::signbit(value);
  // For 1e15 point is 16 and the number is written out; for 1e16 it is 17 and takes an exponent.
  // At the low end 0.00001 gives -4 and is written out, while 0.000001 gives -5 and is not.
  const int point = d.exponent + 1;
  const int length = static_cast<int>(d.digits.size());
  // Positional between 1e-5 and 1e16, as people write numbers; an exponent outside.
  if (point > -5 && point <= 16) return positional(d, negative);
  std::string out = negative ? "-" : "";
  out += d.digits[0];
  // A single digit gets no point, so 1e21 prints as "1e21" and not "1.e21".
  if (length > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += std::to_string(d.exponent);
  return out;
}

// Meant for reading, not for JSON: NaN and infinities come out as words, and the length grows with
// the exponent, so 1e300 prints 301 digits before the point.
std::string format_double_plain(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  return positional(shortest_digits(value), std::signbit(value));
}

std::string to_file_text(const nlohmann::ordered_json& value) { return render(value, 2, false, true); }
std::string to_file_text(const nlohmann::json& value) { return render(value, 2, false, true); }
std::string to_compact(const nlohmann::ordered_json& value) { return render(value, -1, false, false); }
std::string to_compact(const nlohmann::json& value) { return render(value, -1, false, false); }
// Only the ordered model needs the sort; the plain model below already iterates in key order, so
// both give the same text for the same members.
std::string to_value_text(const nlohmann::ordered_json& value) { return render(value, -1, true, false); }
std::string to_value_text(const nlohmann::json& value) { return render(value, -1, false, false); }

}  // namespace plivor::json
