#pragma once
/// Walks the tags of an XML text without building a tree, so the readers can
/// hand pugixml one row at a time instead of a whole worksheet: a sheet of a
/// few thousand rows would otherwise grow a tree of tens of megabytes, built,
/// walked once and thrown away. Internal to src/profile.
///
/// The scanner knows tags, comments, CDATA sections, processing instructions
/// and the document type declaration, and honours quotes in attribute values
/// (where '>' may stand unescaped). It does not check names or attributes:
/// pugixml checks every element the readers pick out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivar {

class XmlScanner {
 public:
  enum class Token {
    kStart,  // <name ...>
    kEmpty,  // <name .../>
    kEnd,    // </name>
    kEof,
    kError,
  };

  explicit XmlScanner(std::string_view text);

  /// Moves to the next tag.
  Token Next();

  /// The current tag's qualified name, and its whole text "<...>".
  std::string_view name() const { return name_; }
  std::string_view tag() const { return text_.substr(tag_begin_, pos_ - tag_begin_); }
  std::size_t tag_begin() const { return tag_begin_; }

  /// Offset just past the current tag.
  std::size_t position() const { return pos_; }

  /// After a kStart, moves past the first end tag of the same name, without
  /// looking at what lies in between: a comment, CDATA section or nested
  /// element of that name can make this the wrong end tag, so the caller must
  /// check the element it cuts out (a wrong cut never parses) and otherwise
  /// go back with Restore and use SkipElement. False when there is no such
  /// end tag.
  bool SkipToEndTag();

  /// The position after the current tag, to come back to it.
  struct Mark {
    std::size_t pos;
    std::size_t tag_begin;
    std::string_view name;
  };
  Mark Save() const { return {pos_, tag_begin_, name_}; }
  void Restore(const Mark& m) {
    pos_ = m.pos;
    tag_begin_ = m.tag_begin;
    name_ = m.name;
  }

  /// The text being scanned, for slicing elements out of it.
  std::string_view text() const { return text_; }

  /// After a kStart, moves past the element's matching end tag, checking
  /// that every end tag on the way matches its start tag. False on an error
  /// or the end of the text.
  bool SkipElement();

  /// Why the last kError happened.
  const std::string& error() const { return error_; }

 private:
  Token Fail(std::string why);
  /// SkipElement's fast way: straight to the first end tag of the same name,
  /// when only plain tags (no comment, CDATA, processing instruction or
  /// element of the same name) stand in between. False when it does not
  /// apply; the position is then undefined.
  bool SkipSimpleElement();
  bool SkipPast(std::string_view terminator);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t tag_begin_ = 0;
  std::string_view name_;
  std::string error_;
  std::vector<std::string_view> open_;  // names of the elements SkipElement is inside
};

}  // namespace nivar
