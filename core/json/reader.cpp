// One file for the whole reader: the parser is one grammar whose error texts and positions
// follow from each other, and its two sinks (free-form values, documents) are small and fed
// only by it; split apart, each piece would need the parser's internals.
#include "core/json/reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/text/utf8.hpp"

namespace plivor::json {
namespace {

// A failed parse: the message and how many bytes count as consumed for its position.
struct Failure {
  // Points at one of the string constants below, so it stays valid after the parser is gone; null
  // until a parse fails.
  const char* message;
  std::size_t consumed;
};

// Also used after a comma in a list or object, inside a cut-off `true`, `false` or `null`, and
// after a final `.` or `e` in a number.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// Bytes that end the fast scan of a string: quote, backslash, controls and non-ASCII.
constexpr auto kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

inline bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Returns -1 for a byte that is no hex digit, so test the sign before shifting the result into a
// number.
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Number {
  enum class Kind { integer, unsigned_integer, floating } kind;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
};

// Recursive descent over the bytes; Sink receives the values. Templated so the hot loop has no
// indirect calls.
template <class Sink>
class Parser {
 public:
  // Keeps pointers into `text` and a reference to `sink`, so both must outlive the parser. p_ is
  // never rewound, so one parser serves one run().
  Parser(std::string_view text, Sink& sink)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        sink_(sink) {}

  // Returns false with failure() set on error.
  bool run() {
    skip_space();
    if (!value(0)) return false;
    skip_space();
    // A text holds exactly one value. In `{} x` the x at offset 3 is left over and the failure
    // counts 4 bytes.
    if (p_ != end_) return fail_peek(kTrailingCharacters);
    return true;
  }

  const Failure& failure() const { return failure_; }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  // The error points at the byte last consumed.
  bool fail(const char* message) {
    // For use once the offending byte has been stepped over: in `trux` the x is the fourth byte
    // taken, so 4 are consumed.
    failure_ = {message, offset()};
    return false;
  }
  // The error points at the peeked byte (or the end).
  bool fail_peek(const char* message) {
    // The byte at p_ has not been taken yet, so it is added here: in `[1 2]` p_ stands at offset 3
    // and 4 bytes count. At the end there is nothing to add, so `[1` gives 2.
    failure_ = {message, offset() + (p_ != end_ ? 1 : 0)};
    return false;
  }

  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  // `depth` is the number of containers open around this value. Callers skip whitespace first; on
  // success p_ stands just past the value and any whitespace after it is still unread.
  bool value(std::size_t depth) {
    if (p_ == end_) return fail_peek(kEofValue);
    switch (*p_) {
      case '"': {
        const std::size_t start = offset();
        std::string s;
        if (!string(s)) return false;
        sink_.string(std::move(s), start, offset());
        return true;
      }
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case 't': {
        const std::size_t start = offset();
        ++p_;
        if (!ident("rue")) return false;
        sink_.boolean(true, start, offset());
        return true;
      }
      case 'f': {
        const std::size_t start = offset();
        ++p_;
        if (!ident("alse")) return false;
        sink_.boolean(false, start, offset());
        return true;
      }
      case 'n': {
        const std::size_t start = offset();
        ++p_;
        if (!ident("ull")) return false;
        sink_.null(start, offset());
        return true;
      }
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number();
        return fail_peek(kExpectedValue);
    }
  }

  // Matches the rest of a literal whose first letter the caller took. It does not look at what
  // follows, so `truex` passes here and the x is refused by whoever reads on.
  bool ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
      if (p_ == end_) return fail(kEofValue);
      if (*p_++ != static_cast<unsigned char>(*rest)) return fail(kExpectedIdent);
    }
    return true;
  }

  bool array(std::size_t depth) {
    // Tested before the bracket is taken or the sink is told, which bounds the recursion through
    // value(). At the 129th nested bracket depth is 128, and 129 > 128 fails.
    if (depth + 1 > max_depth) return fail_peek(kRecursionLimit);
    const std::size_t start = offset();
    ++p_;
    // Containers are announced before their contents, so a failure further in leaves the sink with
    // an unclosed container and a partial result.
    sink_.begin_array(start);
    std::uint32_t count = 0;
    skip_space();
    if (p_ == end_) return fail_peek(kEofList);
    if (*p_ != ']') {
      for (;;) {
        if (!value(depth + 1)) return false;
        ++count;
        skip_space();
        if (p_ == end_) return fail_peek(kEofList);
        if (*p_ == ']') break;
        if (*p_ != ',') return fail_peek(kListCommaOrEnd);
        ++p_;
        skip_space();
        // The end is tested before `]` is read, so `[1,` is an unfinished value while `[1,]` is a
        // trailing comma.
        if (p_ == end_) return fail_peek(kEofValue);
        if (*p_ == ']') return fail_peek(kTrailingComma);
      }
    }
    ++p_;
    sink_.end_array(count, offset());
    return true;
  }

  bool object(std::size_t depth) {
    if (depth + 1 > max_depth) return fail_peek(kRecursionLimit);
    const std::size_t start = offset();
    ++p_;
    sink_.begin_object(start);
    std::uint32_t count = 0;
    skip_space();
    if (p_ == end_) return fail_peek(kEofObject);
    if (*p_ != '}') {
      for (;;) {
        // p_ is not at the end here on either path: it was tested before the loop, and again after
        // each comma.
        if (*p_ != '"') return fail_peek(kKeyMustBeString);
        const std::size_t key_start = offset();
        std::string key;
        if (!string(key)) return false;
        // The key reaches the sink before its value is parsed, because ValueSink must know where
        // that value goes. Repeated keys are passed on as they come; each sink decides what they
        // mean.
        sink_.key(std::move(key), key_start, offset());
        skip_space();
        if (p_ == end_) return fail_peek(kEofObject);
        if (*p_ != ':') return fail_peek(kExpectedColon);
        ++p_;
        skip_space();
        if (!value(depth + 1)) return false;
        ++count;
        skip_space();
        if (p_ == end_) return fail_peek(kEofObject);
        if (*p_ == '}') break;
        if (*p_ != ',') return fail_peek(kObjectCommaOrEnd);
        ++p_;
        skip_space();
        if (p_ == end_) return fail_peek(kEofValue);
        if (*p_ == '}') return fail_peek(kTrailingComma);
      }
    }
    ++p_;
    sink_.end_object(count, offset());
    return true;
  }

  // At the opening quote. Invalid UTF-8 is reported at the closing quote, after every other
  // error a string can have.
  bool string(std::string& out) {
    ++p_;
    bool bad_utf8 = false;
    // First byte not yet copied to `out`. Plain and non-ASCII bytes stay in the run and are
    // appended in one piece at the next backslash or at the closing quote.
    const unsigned char* run = p_;
    for (;;) {
      while (p_ != end_ && !kStringStop[*p_]) ++p_;
      if (p_ == end_) return fail(kEofString);
      const unsigned char c = *p_;
      if (c == '"') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        ++p_;
        // Tested after the quote is taken, so the position includes it: a bad byte in a string of
        // three content bytes is reported at column 5.
        if (bad_utf8) return fail(kInvalidCodePoint);
        return true;
      }
      if (c == '\\') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        ++p_;
        if (!escape(out)) return false;
        run = p_;
        continue;
      }
      if (c < 0x20) {
        ++p_;
        return fail(kControlCharacter);
      }
      const std::size_t n = text::utf8_sequence_at(
          std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)), 0).length;
      // Length 0 marks an invalid sequence. Stepping over a single byte keeps the scan going, so a
      // quote, an escape or a control character right behind it is still seen.
      if (n == 0) {
        bad_utf8 = true;
        ++p_;
      } else {
        p_ += n;
      }
    }
  }

  // After the backslash.
  bool escape(std::string& out) {
    if (p_ == end_) return fail(kEofString);
    const unsigned char c = *p_++;
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return fail(kInvalidEscape);
    }
    // Must start at zero, since hex4() shifts its digits into the value it is given.
    std::uint32_t n = 0;
    if (!hex4(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail(kLoneSurrogate);
    // Outside D800-DBFF, and with DC00-DFFF refused above, the four digits are a whole code point.
    if (n < 0xD800 || n > 0xDBFF) {
      text::append_utf8(out, n);
      return true;
    }
    // A leading surrogate needs its trailing half right after it.
    if (p_ == end_) return fail(kEofString);
    if (*p_++ != '\\') return fail(kEndOfHexEscape);
    if (p_ == end_) return fail(kEofString);
    if (*p_++ != 'u') return fail(kEndOfHexEscape);
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(kLoneSurrogate);
    // Each half carries ten bits. For D83D DE00 that is 0x3D << 10 = 0xF400, joined with 0x200 to
    // 0xF600, plus 0x10000 = 0x1F600.
    text::append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  bool hex4(std::uint32_t& n) {
    // The length is tested before any digit, so a short escape is reported as the end of the text
    // even if one of its digits is bad. Moving p_ to the end puts the position there.
    if (end_ - p_ < 4) {
      p_ = end_;
      return fail(kEofString);
    }
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(*p_++);
      if (v < 0) return fail(kInvalidEscape);
      n = (n << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
  }

  bool digit_at_p() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }

  // Checks the JSON grammar by hand first and converts afterwards, because from_chars alone would
  // take forms JSON forbids, such as `01` or `1.`.
  bool number() {
    const unsigned char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return fail(kInvalidNumber);
    if (*p_ == '0') {
      ++p_;
      // A leading zero must stand alone: in `01` the 1 is peeked at and counted, giving column 2.
      if (digit_at_p()) return fail_peek(kInvalidNumber);
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (digit_at_p()) ++p_;
    } else {
      ++p_;
      return fail(kInvalidNumber);
    }
    const unsigned char* int_end = p_;
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      is_float = true;
      // At least one digit must follow the point. `1.` is an unfinished value at column 2, `1.x`
      // an invalid number at column 3.
      if (!digit_at_p()) return fail_peek(p_ == end_ ? kEofValue : kInvalidNumber);
      while (digit_at_p()) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      is_float = true;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digit_at_p()) return fail_peek(p_ == end_ ? kEofValue : kInvalidNumber);
      while (digit_at_p()) ++p_;
    }
    const std::size_t begin = static_cast<std::size_t>(start - begin_);
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    if (!is_float) {
      const char* digits = reinterpret_cast<const char*>(negative ? start + 1 : start);
      std::uint64_t u = 0;
      // The digits are read without their sign into 64 unsigned bits. As the grammar is already
      // checked, the only failure left is overflow, which falls through to the float path.
      auto [ptr, ec] = std::from_chars(digits, reinterpret_cast<const char*>(int_end), u);
      if (ec == std::errc()) {
        if (!negative) {
          // Integers without a minus sign are reported as unsigned, even small ones; integer() is
          // called only for texts that start with a minus.
          sink_.unsigned_integer(u, begin, offset());
          return true;
        }
        // The magnitude may be one above the signed maximum. For -9223372036854775808, u is 2^63,
        // 0 - u wraps to 2^63 again, and the cast gives the lowest int64. One more, and the value
        // becomes a float.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
          // -0 stays the integer 0.
          sink_.integer(u == 0 ? 0 : static_cast<std::int64_t>(0 - u), begin, offset());
          return true;
        }
      }
      // Outside both integer ranges: read as a float, as a large integer is.
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(first, last, d);
    // from_chars gives this one code for too large and too small alike and leaves d unchanged, so
    // the text itself must tell. `1e400` is an error, while `1e-400` becomes 0.0 and `-1e-400`
    // becomes -0.0.
    if (ec == std::errc::result_out_of_range) {
      if (overflows(start, p_)) return fail(kNumberOutOfRange);
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != last) {
      return fail(kInvalidNumber);
    }
    if (std::isinf(d)) return fail(kNumberOutOfRange);
    sink_.floating(d, begin, offset());
    return true;
  }

  // Whether a number that from_chars found out of range is too large (rather than too small).
  static bool overflows(const unsigned char* p, const unsigned char* end) {
    if (*p == '-') ++p;
    long long scale = 0;  // decimal exponent of the first significant digit
    bool seen = false;
    bool after_point = false;
    for (; p != end && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        after_point = true;
        continue;
      }
      if (!seen) {
        if (*p != '0') {
          seen = true;
          // Zeros after the point and the first significant digit each lower the scale: `0.001`
          // goes to -3, while `100` ends at 2.
          if (after_point) --scale;
        } else if (after_point) {
          --scale;
        }
      } else if (!after_point) {
        ++scale;
      }
    }
    // All digits are zero, so the value is zero whatever the exponent says.
    if (!seen) return false;
    long long exp = 0;
    if (p != end) {
      ++p;
      bool neg = false;
      if (*p == '+' || *p == '-') neg = *p++ == '-';
      for (; p != end; ++p) {
        // Stops taking digits once the exponent has six, so a very long one cannot overflow:
        // `1e9999999999` ends as 999999.
        if (exp < 100000) exp = exp * 10 + (*p - '0');
      }
      if (neg) exp = -exp;
    }
    // The sign is enough, because a double spans roughly 1e-324 to 1e308 and a number outside it
    // lies far from exponent 0. `0.001e400` gives -3 + 400 = 397, too large.
    return scale + exp > 0;
  }

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  Sink& sink_;
  Failure failure_{nullptr, 0};
};

// Builds a nlohmann value; a repeated key keeps its last value (and, in an ordered value, its
// first place).
template <class J>
class ValueSink {
 public:
  // The finished value once run() has succeeded; after a failure it may hold a partly filled one.
  J root;

  void null(std::size_t, std::size_t) { place(J(nullptr)); }
  void boolean(bool b, std::size_t, std::size_t) { place(J(b)); }
  void integer(std::int64_t i, std::size_t, std::size_t) { place(J(i)); }
  void unsigned_integer(std::uint64_t u, std::size_t, std::size_t) { place(J(u)); }
  void floating(double d, std::size_t, std::size_t) { place(J(d)); }
  void string(std::string&& s, std::size_t, std::size_t) { place(J(std::move(s))); }
  // place() runs first and attaches the empty array to the parent that is still on top; only then
  // does the new frame become the top.
  void begin_array(std::size_t) { stack_.push_back(Frame{place(J(nlohmann::detail::value_t::array)), {}}); }
  void end_array(std::uint32_t, std::size_t) { stack_.pop_back(); }
  void begin_object(std::size_t) { stack_.push_back(Frame{place(J(nlohmann::detail::value_t::object)), {}}); }
  void key(std::string&& k, std::size_t, std::size_t) {
    auto& object = stack_.back().value->template get_ref<typename J::object_t&>();
    if constexpr (std::is_same_v<J, nlohmann::json>) {
      // operator[] returns the existing slot for a repeated key, and place() then overwrites it,
      // so {"a":1,"a":2} ends with 2.
      slot_ = &object[std::move(k)];
    } else {
      slot_ = &ordered_slot(object, stack_.back().index, std::move(k));
    }
  }
  void end_object(std::uint32_t, std::size_t) { stack_.pop_back(); }

 private:
  // Where each key of a wide ordered object sits, so a repeated key is found without scanning.
  using KeyIndex = std::unordered_map<std::string, std::size_t>;
  // Narrower objects are scanned linearly and never pay for a hash table.
  static constexpr std::size_t kIndexFrom = 16;

  struct Frame {
    J* value;
    std::unique_ptr<KeyIndex> index;
  };

  static J& ordered_slot(typename J::object_t& object, std::unique_ptr<KeyIndex>& index, std::string&& key) {
    // Works on the underlying vector, because the ordered map's own insertion scans all keys each
    // time, which makes wide objects quadratic.
    auto& items = static_cast<typename J::object_t::Container&>(object);
    if (!index) {
      for (auto& item : items) {
        if (item.first == key) return item.second;
      }
      // With 15 items present and a new 16th key, the index is built from those 15; the new key is
      // added below like any later one.
      if (items.size() + 1 >= kIndexFrom) {
        index = std::make_unique<KeyIndex>();
        for (std::size_t i = 0; i < items.size(); ++i) index->emplace(items[i].first, i);
      }
    } else if (const auto found = index->find(key); found != index->end()) {
      return items[found->second].second;
    }
    // Must come before the append: the key is moved away there, and items.size() is still the
    // position the new item will get.
    if (index) index->emplace(key, items.size());
    return items.emplace_back(std::move(key), J()).second;
  }

  // Puts a value where the parse currently stands: the root, the end of the open array, or the
  // slot chosen by the last key(). Returns its address, which the begin functions keep as the new
  // frame.
  J* place(J&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    J* top = stack_.back().value;
    if (top->is_array()) {
      auto& array = top->template get_ref<typename J::array_t&>();
      array.push_back(std::move(v));
      // The address stays valid while the element is open, since this array grows again only after
      // the element's own frame is popped.
      return &array.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  std::vector<Frame> stack_;
  // Set by key() and used up by the next place(). Nested objects overwrite it, which does no harm
  // because the outer object sets it again for its next member.
  J* slot_ = nullptr;
};

}  // namespace

// Writes the parser's events as a flat table in text order: a container's entry comes first, then
// its contents, with each key directly before its value. Repeated keys all stay in the table.
class DocumentSink {
 public:
  DocumentSink(std::vector<Document::Entry>& entries, std::vector<std::string>& strings)
      : entries_(entries), strings_(strings) {}

  void null(std::size_t b, std::size_t e) { add(Document::Kind::null, b, e); }
  void boolean(bool v, std::size_t b, std::size_t e) { add(Document::Kind::boolean, b, e).boolean = v; }
  void integer(std::int64_t v, std::size_t b, std::size_t e) { add(Document::Kind::integer, b, e).integer = v; }
  void unsigned_integer(std::uint64_t v, std::size_t b, std::size_t e) {
    add(Document::Kind::unsigned_integer, b, e).unsigned_integer = v;
  }
  void floating(double v, std::size_t b, std::size_t e) { add(Document::Kind::floating, b, e).floating = v; }
  void string(std::string&& s, std::size_t b, std::size_t e) { text(Document::Kind::string, std::move(s), b, e); }
  void key(std::string&& s, std::size_t b, std::size_t e) { text(Document::Kind::key, std::move(s), b, e); }
  void begin_array(std::size_t b) { open(Document::Kind::array, b); }
  void begin_object(std::size_t b) { open(Document::Kind::object, b); }
  void end_array(std::uint32_t count, std::size_t e) { close(count, e); }
  void end_object(std::uint32_t count, std::size_t e) { close(count, e); }

 private:
  Document::Entry& add(Document::Kind kind, std::size_t b, std::size_t e) {
    auto& entry = entries_.emplace_back();
    entry.kind = kind;
    entry.begin = b;
    entry.end = e;
    // For a scalar or key this is already final, the index right after it. A container's value is
    // provisional until close() runs.
    entry.next = static_cast<std::uint32_t>(entries_.size());
    return entry;
  }
  void text(Document::Kind kind, std::string&& s, std::size_t b, std::size_t e) {
    // The index is read before the push, so it names the string about to be added.
    add(kind, b, e).string_index = strings_.size();
    strings_.push_back(std::move(s));
  }
  void open(Document::Kind kind, std::size_t b) {
    // Remembers an index and not a reference, because adding the contents may reallocate the
    // table.
    open_.push_back(static_cast<std::uint32_t>(entries_.size()));
    add(kind, b, b);
  }
  void close(std::uint32_t count, std::size_t e) {
    auto& entry = entries_[open_.back()];
    open_.pop_back();
    entry.count = count;
    entry.end = e;
    // By now the whole subtree has been added, so the table size is the index just past it. In
    // `[1,2]` the array is entry 0 and its next becomes 3.
    entry.next = static_cast<std::uint32_t>(entries_.size());
  }

  std::vector<Document::Entry>& entries_;
  std::vector<std::string>& strings_;
  std::vector<std::uint32_t> open_;
};

namespace {

template <class J>
std::expected<J, Error> parse_value(std::string_view text) {
  ValueSink<J> sink;
  Parser<ValueSink<J>> parser(text, sink);
  if (!parser.run()) {
    return std::unexpected(Error(parser.failure().message, position_after(text, parser.failure().consumed)));
  }
  // root is a member, so without the move the whole tree would be copied into the result.
  return std::move(sink.root);
}

}  // namespace

std::expected<nlohmann::json, Error> parse(std::string_view text) { return parse_value<nlohmann::json>(text); }

std::expected<nlohmann::ordered_json, Error> parse_ordered(std::string_view text) {
  return parse_value<nlohmann::ordered_json>(text);
}

std::expected<Document, Error> parse_document(std::string_view text) {
  Document doc;
  doc.text_ = text;
  DocumentSink sink(doc.entries_, doc.strings_);
  Parser<DocumentSink> parser(text, sink);
  if (!parser.run()) {
    return std::unexpected(Error(parser.failure().message, position_after(text, parser.failure().consumed)));
  }
  // Collects the offset after each line feed, and only for a text that parsed; errors above get
  // their position straight from the text. `{\n}` gives the single start 2.
  for (const char* p = text.data(), *end = text.data() + text.size();;) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (nl == nullptr) break;
    p = static_cast<const char*>(nl) + 1;
    doc.line_starts_.push_back(static_cast<std::size_t>(p - text.data()));
  }
  return doc;
}

Position Document::position_after(std::size_t consumed) const {
  // Offsets past the end count as the end.
  consumed = std::min(consumed, text_.size());
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), consumed);
  const auto lines = static_cast<std::size_t>(after - line_starts_.begin());
  return Position{lines + 1, consumed - (lines == 0 ? 0 : *(after - 1))};
}

}  // namespace plivor::json
