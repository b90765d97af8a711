#include "record/mask.h"

#include <array>
#include <cstddef>

namespace nivar {
namespace {

// "pass" covers password, passwd, passphrase and broker_pass alike: a name
// that merely holds it (bypass) is masked too, which costs a support reader
// one value and never leaks one.
constexpr std::array<std::string_view, 4> kSecretWords = {"pass", "psk", "secret", "token"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Reads the texts it is given from left to right; every step checks the end
/// first, so a cut-off or garbled text ends the scan instead of a read past it.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::string Run() {
    out_.reserve(text_.size());
    std::size_t copied = 0;  // text_[copied, pos_) is still to be copied
    while (pos_ < text_.size()) {
      if (text_[pos_] != '"') {
        ++pos_;
        continue;
      }
      const std::size_t key_begin = pos_;
      const std::size_t key_end = SkipString(pos_);
      if (key_end == std::string_view::npos) break;  // a cut-off string is no key
      pos_ = SkipBlanks(key_end);
      if (pos_ >= text_.size() || text_[pos_] != ':') continue;
      pos_ = SkipBlanks(pos_ + 1);
      // Only a secret's value is touched; any other member's value is
      // scanned on as text, so secrets nested inside it are found too.
      if (!IsSecretKey(Unescaped(text_.substr(key_begin + 1, key_end - key_begin - 2)))) continue;
      const std::size_t value_begin = pos_;
      if (value_begin >= text_.size()) break;
      const std::size_t value_end = SkipValue(value_begin);
      if (value_end == value_begin) continue;  // no value to mask ("password":,)
      // An empty secret is shown as empty: "no Wi-Fi key set" is what
      // support needs to see, and it gives nothing away.
      if (text_.substr(value_begin, value_end - value_begin) == "\"\"") {
        pos_ = value_end;
        continue;
      }
      out_.append(text_.substr(copied, value_begin - copied));
      const bool cut_string =
          text_[value_begin] == '"' && (value_end == text_.size() && !ClosedString(value_begin));
      out_ += '"';
      out_ += kMasked;
      // A cut-off string stays cut off, so masking again finds the same text.
      if (!cut_string) out_ += '"';
      copied = pos_ = value_end;
    }
    out_.append(text_.substr(copied));
    return std::move(out_);
  }

 private:
  // The position just past the string that opens at `at`, or npos when the
  // text ends inside it.
  std::size_t SkipString(std::size_t at) const {
    for (std::size_t i = at + 1; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == '"') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

  bool ClosedString(std::size_t at) const { return SkipString(at) != std::string_view::npos; }

  std::size_t SkipBlanks(std::size_t i) const {
    while (i < text_.size() && IsBlank(text_[i])) ++i;
    return i;
  }

  // The position just past the value that starts at `at`: a string, an
  // object or array with all it holds, or a bare word (a number, a
  // literal, or garbage) up to the next delimiter. A value the text cuts
  // off runs to its end.
  std::size_t SkipValue(std::size_t at) const {
    const char c = text_[at];
    if (c == '"') {
      const std::size_t end = SkipString(at);
      return end == std::string_view::npos ? text_.size() : end;
    }
    if (c == '{' || c == '[') return SkipNested(at);
    std::size_t i = at;
    while (i < text_.size() && !IsBlank(text_[i]) && !IsDelimiter(text_[i])) ++i;
    return i;
  }

  static bool IsDelimiter(char c) {
    return c == ',' || c == '}' || c == ']' || c == ':' || c == '"' || c == '{' || c == '[';
  }

  // Brackets of either kind are counted alike: the value is cut at the
  // bracket that closes its first, whatever a garbled text nests inside.
  std::size_t SkipNested(std::size_t at) const {
    std::size_t depth = 0;
    for (std::size_t i = at; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        const std::size_t end = SkipString(i);
        if (end == std::string_view::npos) return text_.size();
        i = end - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return text_.size();
  }

  // A key's text with its escapes read, as far as deciding whether it names
  // a secret needs: every character outside ASCII stands as one byte 0x80,
  // which no secret's name holds.
  static std::string Unescaped(std::string_view raw) {
    std::string key;
    key.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 >= raw.size()) {
        key += raw[i];
        continue;
      }
      const char e = raw[++i];
      switch (e) {
        case 'b':
          key += '\b';
          break;
        case 'f':
          key += '\f';
          break;
        case 'n':
          key += '\n';
          break;
        case 'r':
          key += '\r';
          break;
        case 't':
          key += '\t';
          break;
        case 'u': {
          int cp = 0;
          bool ok = i + 4 < raw.size();
          for (std::size_t k = 1; ok && k <= 4; ++k) {
            const int d = HexDigit(raw[i + k]);
            ok = d >= 0;
            cp = cp * 16 + d;
          }
          if (!ok) {
            key += 'u';
            break;
          }
          key += cp < 0x80 ? static_cast<char>(cp) : '\x80';
          i += 4;
          break;
        }
        default:  // \" \\ \/ and anything a garbled text escapes
          key += e;
          break;
      }
    }
    return key;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string out_;
};

}  // namespace

bool IsSecretKey(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) c = Lower(c);
  for (const auto word : kSecretWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string MaskSecrets(std::string_view text) { return Scanner(text).Run(); }

}  // namespace nivar
