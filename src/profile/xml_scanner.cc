#include "profile/xml_scanner.h"

#include <array>
#include <cstring>

namespace nivar {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that end a tag name, as a table: names are scanned for every tag.
constexpr std::array<bool, 256> kNameEnd = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>'}) t[c] = true;
  return t;
}();

// The cast matters where plain char is signed: a UTF-8 byte such as 0xC3 would otherwise become a
// negative index.
bool IsNameEnd(char c) { return kNameEnd[static_cast<unsigned char>(c)]; }

}  // namespace

XmlScanner::XmlScanner(std::string_view text) : text_(text) {}

// Reports the offset where the broken construct begins, not where the scan gave up. Moving pos_ to
// the end makes a following Next return kEof instead of reading on from the middle of the damage.
XmlScanner::Token XmlScanner::Fail(std::string why) {
  error_ = std::move(why) + " at byte " + std::to_string(tag_begin_);
  pos_ = text_.size();
  return Token::kError;
}

bool XmlScanner::SkipPast(std::string_view terminator) {
  const auto end = text_.find(terminator, pos_);
  if (end == std::string_view::npos) return false;
  pos_ = end + terminator.size();
  return true;
}

XmlScanner::Token XmlScanner::Next() {
  for (;;) {
    const void* lt =
        pos_ < text_.size() ? std::memchr(text_.data() + pos_, '<', text_.size() - pos_) : nullptr;
    if (!lt) {
      pos_ = text_.size();
      return Token::kEof;
    }
    tag_begin_ = static_cast<std::size_t>(static_cast<const char*>(lt) - text_.data());
    const std::string_view rest = text_.substr(tag_begin_);
    pos_ = tag_begin_ + 1;

    if (rest.starts_with("<!--")) {
      if (!SkipPast("-->")) return Fail("unterminated comment");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      if (!SkipPast("]]>")) return Fail("unterminated CDATA section");
      continue;
    }
    if (rest.starts_with("<?")) {
      if (!SkipPast("?>")) return Fail("unterminated processing instruction");
      continue;
    }
    // Must come after the comment and CDATA tests, since both of those also begin with "<!".
    if (rest.starts_with("<!")) {
      // A document type declaration, possibly with an internal subset in
      // brackets, which may hold quoted '>' and '[' of its own.
      int brackets = 0;
      char quote = 0;
      for (; pos_ < text_.size(); ++pos_) {
        const char c = text_[pos_];
        // Inside quotes only the same quote character counts. In <!DOCTYPE a [<!ENTITY b ">">]>
        // the quoted '>' is ignored, the next one is passed over because brackets is 1, and the
        // last one ends the declaration.
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++brackets;
        } else if (c == ']') {
          --brackets;
        } else if (c == '>' && brackets <= 0) {
          break;
        }
      }
      if (pos_ >= text_.size()) return Fail("unterminated declaration");
      ++pos_;
      continue;
    }

    const bool end_tag = rest.starts_with("</");
    std::size_t n = tag_begin_ + (end_tag ? 2 : 1);
    const std::size_t name_begin = n;
    const std::size_t size = text_.size();
    const char* const data = text_.data();
    while (n < size && !IsNameEnd(data[n])) ++n;
    name_ = text_.substr(name_begin, n - name_begin);
    if (name_.empty()) return Fail("a tag without a name");

    // Up to the closing '>', jumping over quoted attribute values, where '>'
    // may stand unescaped; values are most of a tag's bytes.
    const char* p = text_.data() + n;
    const char* const end = text_.data() + text_.size();
    for (;;) {
      while (p < end && *p != '>' && *p != '"' && *p != '\'') ++p;
      if (p >= end) return Fail("unterminated tag");
      if (*p == '>') break;
      // The search is for the same kind of quote that opened the value, so "it's" is jumped as one
      // value. A quote as the text's last byte gives a length of zero and ends in the error below.
      const void* close = std::memchr(p + 1, *p, static_cast<std::size_t>(end - p - 1));
      if (!close) return Fail("unterminated tag");
      p = static_cast<const char*>(close) + 1;
    }
    pos_ = static_cast<std::size_t>(p - text_.data()) + 1;
    if (end_tag) return Token::kEnd;
    // An empty-element tag ends in "/>", blanks allowed before the '>'.
    const char* q = p;
    while (q > text_.data() + name_begin && IsBlank(q[-1])) --q;
    // The name is not empty and holds no blank, so the walk back stops at its last byte at the
    // latest and q[-1] stays inside the tag. For "<c/ >" it steps over the blank, finds '/' and
    // gives kEmpty.
    return q[-1] == '/' ? Token::kEmpty : Token::kStart;
  }
}

bool XmlScanner::SkipSimpleElement() {
  const std::string_view name = name_;
  // `at` begins with the name, followed by what may end a name in a tag.
  const auto names_it = [&](std::string_view at) {
    // The byte after the name must end it, so "row" matches "row>" but not "rows>".
    return at.starts_with(name) && at.size() > name.size() && IsNameEnd(at[name.size()]);
  };
  const char* p = text_.data() + pos_;
  const char* const stop = text_.data() + text_.size();
  while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(stop - p))))) {
    const std::string_view rest(p + 1, static_cast<std::size_t>(stop - p - 1));
    // A comment or CDATA section could hold text that looks like the end tag, so the slower walk
    // in SkipElement has to decide.
    if (rest.empty() || rest[0] == '!' || rest[0] == '?') return false;
    if (rest[0] == '/' && names_it(rest.substr(1))) {
      tag_begin_ = static_cast<std::size_t>(p - text_.data());
      pos_ = tag_begin_;
      return Next() == Token::kEnd;
    }
    if (names_it(rest)) return false;  // the same name nested
    ++p;
  }
  return false;
}

bool XmlScanner::SkipToEndTag() {
  std::string needle = "</";
  needle += name_;
  for (std::size_t at = pos_; at < text_.size();) {
    const std::size_t found = text_.find(needle, at);
    if (found == std::string_view::npos) return false;
    const std::size_t after = found + needle.size();
    if (after < text_.size() && IsNameEnd(text_[after])) {
      pos_ = found;
      return Next() == Token::kEnd;
    }
    at = after;
  }
  return false;
}

bool XmlScanner::SkipElement() {
  // Most elements skipped whole are rows of cells; their end tag is found
  // directly unless something in between could hide or fake one.
  const std::size_t start = pos_;
  const std::string_view name = name_;
  if (SkipSimpleElement()) return true;
  // The failed attempt may have moved pos_ and, through Next, changed name_; both must describe
  // the start tag again before the full walk.
  pos_ = start;
  name_ = name;
  // The start tag is already consumed, so its name goes in first. Assigning also drops names left
  // by an earlier call that failed midway.
  open_.assign(1, name_);
  for (;;) {
    switch (Next()) {
      case Token::kStart:
        open_.push_back(name_);
        break;
      case Token::kEnd:
        if (open_.back() != name_) {
          error_ = "mismatched end tag at byte " + std::to_string(tag_begin_);
          return false;
        }
        open_.pop_back();
        if (open_.empty()) return true;
        break;
      case Token::kEmpty:
        break;
      case Token::kEof:
        error_ = "unterminated element";
        return false;
      case Token::kError:
        return false;
    }
  }
}

}  // namespace nivar
