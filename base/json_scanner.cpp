/*
 * Checks JSON text in one pass and reports containers, keys and scalars to a JsonEvents object in
 * text order. run alternates between wanting a value and wanting a separator or closing bracket,
 * and a stack of open containers tells which bracket closes and whether a comma leads to a key.
 * String views point into the input, or into scratch_ when an escape had to be decoded. Numbers
 * are typed as the JSON library types them: unsigned 64-bit first, then signed 64-bit, else a
 * double that must be finite, which is why out-of-range lexemes are checked through magnitude.
 */
#include "base/json_scanner.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_string.h"
#include "base/utf8.h"

namespace pelmoran {
namespace {

using Type = JsonValue::Type;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the first significant digit stands, as a power of ten: positive for a number of 1 or
// more. Only its sign is used, for numbers too large or too small for a double.
long long magnitude(std::string_view lexeme) {
  // Leading zeros of the integer part are skipped, and each further integer digit raises the
  // position. For example, "123.4" gives 3, "0.001" gives -2 and "1e400" gives 401.
  std::size_t i = lexeme.starts_with('-') ? 1 : 0;
  long long position = 0;
  while (i < lexeme.size() && lexeme[i] == '0') ++i;
  for (; i < lexeme.size() && is_digit(lexeme[i]); ++i) ++position;
  if (position == 0 && i < lexeme.size() && lexeme[i] == '.') {
    for (++i; i < lexeme.size() && lexeme[i] == '0'; ++i) --position;
  }
  while (i < lexeme.size() && lexeme[i] != 'e' && lexeme[i] != 'E') ++i;
  if (i == lexeme.size()) return position;
  ++i;
  const bool negative = lexeme[i] == '-';
  if (lexeme[i] == '-' || lexeme[i] == '+') ++i;
  long long exponent = 0;
  // The exponent is capped at 10^12 so that a long run of exponent digits cannot overflow; only
  // the sign of the result matters.
  for (; i < lexeme.size(); ++i) exponent = std::min(exponent * 10 + (lexeme[i] - '0'), 1'000'000'000'000LL);
  return negative ? position - exponent : position + exponent;
}

// The library reads such a number as a double and refuses one that is not finite; one too small
// for a double reads as zero and is kept.
bool reads_as_finite(std::string_view lexeme) {
  double value = 0;
  const auto [end, error] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  if (error == std::errc{}) return end == lexeme.data() + lexeme.size();
  // An out-of-range lexeme with magnitude at most 0 underflowed (for example "1e-400", magnitude
  // -399) and is kept as zero; one above 0 overflowed and is refused.
  return error == std::errc::result_out_of_range && magnitude(lexeme) <= 0;
}

class Scanner {
 public:
  Scanner(std::string_view bytes, JsonEvents& events)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), events_(events) {}

  bool run() {
    bool want_value = true;
    while (true) {
      skip_whitespace();
      if (want_value) {
        if (p_ == end_) return false;
        if (*p_ == '[' || *p_ == '{') {
          bool empty = false;
          if (!open(empty)) return false;
          // An empty container is already closed, so the next thing expected is a separator or a
          // closing bracket.
          want_value = !empty;
        } else {
          if (!scalar()) return false;
          want_value = false;
        }
        continue;
      }
      // With no container open the top-level value is complete, and only trailing white space may
      // follow it.
      if (stack_.empty()) return p_ == end_;
      if (p_ == end_) return false;
      const bool array = stack_.back();
      const char c = *p_++;
      if (c == ',') {
        // In an object a comma leads to the next key, and its colon is read here too, before the
        // value.
        if (!array && !key()) return false;
        want_value = true;
      } else if (c == (array ? ']' : '}')) {
        stack_.pop_back();
        if (!events_.close()) return false;
      } else {
        return false;
      }
    }
  }

 private:
  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A container's start, and its end when it is empty; otherwise its first key when an object.
  bool open(bool& empty) {
    const bool array = *p_++ == '[';
    if (!events_.open(array)) return false;
    skip_whitespace();
    // The container counts as empty only when its closing bracket follows the white space.
    empty = p_ != end_ && *p_ == (array ? ']' : '}');
    if (empty) {
      ++p_;
      return events_.close();
    }
    stack_.push_back(array);
    // An object's first key and colon are read now, so the loop's next step reads a value.
    return array || key();
  }

  bool key() {
    skip_whitespace();
    std::string_view name;
    // Only a quoted string may be a key; a bare word or a number stops the scan.
    if (p_ == end_ || *p_ != '"' || !string(name) || !events_.key(name)) return false;
    skip_whitespace();
    return p_ != end_ && *p_++ == ':';
  }

  bool scalar() {
    JsonScalar value;
    switch (*p_) {
      case '"':
        value.type = Type::String;
        if (!string(value.text)) return false;
        break;
      case 't':
        value.type = Type::Bool;
        value.boolean = true;
        if (!literal("true")) return false;
        break;
      case 'f':
        value.type = Type::Bool;
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (!number(value)) return false;
    }
    return events_.scalar(value);
  }

  bool literal(std::string_view word) {
    // A word cut short by the end of input, such as "tru", fails here.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // At the opening quote. The text is a view into the input unless an escape needs decoding.
  bool string(std::string_view& text) {
    const char* start = ++p_;
    const char* plain = start;  // not yet copied into scratch_
    bool decoded = false;
    while (true) {
      p_ += plain_json_run(std::string_view(p_, end_ - p_));
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      // A raw control character inside a string is refused; JSON requires it escaped.
      if (c < 0x20) return false;
      // Non-ASCII bytes must form valid UTF-8 and are kept as they are, so a string without
      // escapes stays a view into the input.
      if (c >= 0x80) {
        const Utf8Sequence sequence = utf8_sequence_at(std::string_view(p_, end_ - p_), 0);
        if (!sequence.valid) return false;
        p_ += sequence.length;
        continue;
      }
      // scratch_ is cleared at a string's first escape only, so a view handed out from scratch_
      // for an earlier string stops being valid once a later string decodes an escape.
      if (!decoded) scratch_.clear();
      decoded = true;
      scratch_.append(plain, p_);
      if (!escape()) return false;
      plain = p_;
    }
    if (decoded) {
      scratch_.append(plain, p_);
      text = scratch_;
    } else {
      text = std::string_view(start, p_ - start);
    }
    ++p_;
    return true;
  }

  // At a backslash: the character it stands for, appended to scratch_.
  bool escape() {
    if (++p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/': scratch_ += c; return true;
      case 'b': scratch_ += '\b'; return true;
      case 'f': scratch_ += '\f'; return true;
      case 'n': scratch_ += '\n'; return true;
      case 'r': scratch_ += '\r'; return true;
      case 't': scratch_ += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    // A low surrogate with no high one before it is refused.
    if (!code_unit(cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, cp);
    return true;
  }

  // Four hex digits after "\u".
  bool code_unit(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(*p_++);
      if (digit < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return p_ != start;
  }

  bool number(JsonScalar& value) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    // A leading zero is taken alone: in "01" the number ends at the 0, and the '1' then fails in
    // run as a separator.
    if (*p_ == '0') {
      ++p_;
    } else {
      digits();
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
      integer = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
      integer = false;
    }
    value.text = std::string_view(start, p_ - start);
    return classify(value, integer, negative);
  }

  // As the library: 64-bit integers first, then a finite double, whose digits are kept.
  static bool classify(JsonScalar& value, bool integer, bool negative) {
    const char* first = value.text.data();
    const char* last = first + value.text.size();
    if (integer && !negative) {
      value.type = Type::Unsigned;
      // When the digits fit 64 bits the text is cleared and `number` holds the value; beyond 64
      // bits, as in "18446744073709551616", the digits stay in text and must read as a finite
      // double.
      if (std::from_chars(first, last, value.number).ec == std::errc{}) value.text = {};
      return !value.text.empty() ? reads_as_finite(value.text) : true;
    }
    std::int64_t signed_value = 0;
    // A negative integer that fits a signed 64-bit value keeps only its text; one beyond that
    // range, such as "-9223372036854775809", becomes a Float.
    if (integer && std::from_chars(first, last, signed_value).ec == std::errc{}) {
      value.type = Type::Negative;
      return true;
    }
    value.type = Type::Float;
    return reads_as_finite(value.text);
  }

  const char* p_;
  const char* end_;
  JsonEvents& events_;
  // Each entry is true for an array and false for an object, innermost last.
  std::vector<bool> stack_;  // the open containers: true for an array
  std::string scratch_;
};

}  // namespace

bool scan_json(std::string_view bytes, JsonEvents& events) { return Scanner(bytes, events).run(); }

}  // namespace pelmoran
