/*
 * Parses JSON text into a Json value by recursive descent over a single cursor. Document calls
 * Value, which picks a parser by the first byte; Object and Array call Value again for their
 * contents. Each parser starts at its first byte and, on success, leaves the cursor just past what
 * it read. The first failure records a message, and false then travels up through the callers.
 * ParseJson runs one Reader per text; ParseEach does so for a list and skips the texts that fail.
 */
#include "protocol/json_reader.h"

#include <charconv>
#include <cstdint>

#include "protocol/utf8.h"

namespace nivar {

namespace {

constexpr std::size_t kObjectReserve = 12;

// One instance parses one text: the cursor and the error are never reset. It holds only a view, so
// the text must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool Document(Json& out) {
    SkipSpace();
    if (!Value(out, 0)) return false;
    SkipSpace();
    if (p_ != s_.size()) return Fail("unexpected text after the value");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Keeps the first message, and always returns false so that a caller can fail in one statement.
  bool Fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " at offset " + std::to_string(p_);
    return false;
  }

  void SkipSpace() {
    while (p_ < s_.size()) {
      const char c = s_[p_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++p_;
    }
  }

  // Tests only the word itself: "truex" passes here and fails in the caller, which finds "x" where
  // the value should have ended. A text cut short, such as "tru", compares unequal.
  bool Literal(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return Fail("invalid literal");
    p_ += word.size();
    return true;
  }

  // `depth` counts the containers around the value. Only '{' and '[' raise it, so plain values
  // never hit the limit, which bounds the recursion on the stack.
  bool Value(Json& out, int depth) {
    if (p_ >= s_.size()) return Fail("unexpected end");
    switch (s_[p_]) {
      case '{':
        return Object(out, depth + 1);
      case '[':
        return Array(out, depth + 1);
      case '"': {
        std::string str;
        if (!String(str)) return false;
        out = std::move(str);
        return true;
      }
      case 't':
        out = true;
        return Literal("true");
      case 'f':
        out = false;
        return Literal("false");
      case 'n':
        out = nullptr;
        return Literal("null");
      default:
        return Number(out);
    }
  }

  bool Object(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return Fail("nesting too deep");
    ++p_;  // '{'
    out = Json::object();
    // Gateway records carry about a dozen members; growing the member vector
    // one step at a time costs more than the parse itself.
    out.get_ref<Json::object_t&>().reserve(kObjectReserve);
    SkipSpace();
    if (p_ < s_.size() && s_[p_] == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipSpace();
      // Also refuses a trailing comma: after "," a name must follow, so {"a":1,} fails here.
      if (p_ >= s_.size() || s_[p_] != '"') return Fail("expected a member name");
      std::string key;
      if (!String(key)) return false;
      SkipSpace();
      if (p_ >= s_.size() || s_[p_] != ':') return Fail("expected ':'");
      ++p_;
      SkipSpace();
      // A repeated name keeps its first place and takes the last value.
      if (!Value(out[key], depth)) return false;
      SkipSpace();
      if (p_ >= s_.size()) return Fail("unexpected end in object");
      if (s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (s_[p_] == '}') {
        ++p_;
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }

  bool Array(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return Fail("nesting too deep");
    ++p_;  // '['
    out = Json::array();
    SkipSpace();
    if (p_ < s_.size() && s_[p_] == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipSpace();
      // The element is parsed in place. For "[1,]" the added null never counts as a value: Value
      // fails on the ']'.
      out.push_back(nullptr);
      if (!Value(out.back(), depth)) return false;
      SkipSpace();
      if (p_ >= s_.size()) return Fail("unexpected end in array");
      if (s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (s_[p_] == ']') {
        ++p_;
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  bool Hex4(std::uint32_t& v) {
    if (p_ + 4 > s_.size()) return Fail("short \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[p_++];
      // Each digit moves the earlier ones up by four bits: "00e9" gives 0xE9.
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        v |= c - 'A' + 10;
      } else {
        return Fail("bad \\u escape");
      }
    }
    return true;
  }

  // Splits the code point into six-bit groups behind a lead byte: U+20AC becomes E2 82 AC.
  // Surrogates do not get here, as String joins pairs and rejects lone halves.
  static void AppendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Appends to `out` with escapes resolved, alternating between bulk copies of plain bytes and one
  // special byte or sequence at a time.
  bool String(std::string& out) {
    ++p_;  // opening quote
    for (;;) {
      // Copy the plain run up to the next quote, backslash or non-ASCII byte.
      std::size_t run = p_;
      while (run < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.data() + p_, run - p_);
      p_ = run;
      if (p_ >= s_.size()) return Fail("unterminated string");
      const auto c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return Fail("control character in string");
      if (c >= 0x80) {
        const std::size_t start = p_;
        if (NextCodePoint(s_, p_) < 0) return Fail("invalid UTF-8 in string");
        // The bytes are copied as they stand once the sequence has passed, so no re-encoding takes
        // place.
        out.append(s_.data() + start, p_ - start);
        continue;
      }
      // Backslash escape.
      if (++p_ >= s_.size()) return Fail("unterminated escape");
      const char e = s_[p_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (s_.substr(p_, 2) != "\\u") return Fail("lone high surrogate");
            p_ += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("bad low surrogate");
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Fail("lone low surrogate");
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
  }

  bool Number(Json& out) {
    const std::size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    auto digit = [&] { return p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9'; };
    if (!digit()) return Fail("invalid value");
    // A leading zero ends the integer part: in "012" the cursor stops at "1", which the caller
    // then refuses.
    if (s_[p_] == '0') {
      ++p_;
    } else {
      while (digit()) ++p_;
    }
    bool integral = true;
    if (p_ < s_.size() && s_[p_] == '.') {
      integral = false;
      ++p_;
      if (!digit()) return Fail("invalid number");
      while (digit()) ++p_;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      integral = false;
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!digit()) return Fail("invalid number");
      while (digit()) ++p_;
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + p_;
    if (integral) {
      std::errc ec;
      // Negative numbers are stored signed and others unsigned, so readers must handle both kinds;
      // 18446744073709551615 still fits.
      if (*b == '-') {
        std::int64_t v;
        ec = std::from_chars(b, e, v).ec;
        if (ec == std::errc()) out = v;
      } else {
        std::uint64_t v;
        ec = std::from_chars(b, e, v).ec;
        if (ec == std::errc()) out = v;
      }
      // A whole number beyond 64 bits keeps its digits, so that passing it
      // through sends back exactly what came.
      if (ec == std::errc::result_out_of_range) {
        out = BigInteger(std::string_view(b, p_ - start));
      } else if (ec != std::errc()) {
        return Fail("invalid number");
      }
      return true;
    }
    // std::from_chars ignores the locale, so the decimal point is a '.' whatever the machine's
    // settings.
    double d = 0;
    auto [q, ec] = std::from_chars(b, e, d);
    // A fraction or exponent out of range (1e400) has no faithful value; the
    // gateway never sends it.
    if (q != e || ec != std::errc()) return Fail("number out of range");
    out = d;
    return true;
  }

  std::string_view s_;
  // Offset of the next unread byte. Kept at or below s_.size(), because substr throws past the
  // end.
  std::size_t p_ = 0;
  std::string error_;
};

}  // namespace

bool ParseJson(std::string_view text, Json& out, std::string* err) {
  Reader r(text);
  // After a failure `out` may hold the part built so far; callers must go by the return value.
  if (r.Document(out)) return true;
  if (err) *err = r.error();
  return false;
}

std::vector<Json> ParseEach(const std::vector<std::string>& texts) {
  std::vector<Json> out;
  for (const std::string& text : texts) {
    Json j;
    // Failed texts leave no gap, so positions in the result need not match those in `texts`.
    if (ParseJson(text, j)) out.push_back(std::move(j));
  }
  return out;
}

}  // namespace nivar
