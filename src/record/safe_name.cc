#include "record/safe_name.h"

#include "protocol/utf8.h"

namespace nivar {
namespace {

bool IsKept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Windows and some file managers drop or refuse a name's trailing dots, and
// a leading '.' hides it or makes "." and ".."; a leading '-' reads as an
// option to every command-line tool the support desk uses on it.
void Trim(std::string& name) {
  std::size_t begin = 0;
  while (begin < name.size() && (name[begin] == '.' || name[begin] == '-' || name[begin] == '_'))
    ++begin;
  std::size_t end = name.size();
  while (end > begin && (name[end - 1] == '.' || name[end - 1] == '_')) --end;
  name = name.substr(begin, end - begin);
}

}  // namespace

std::string SafeName(std::string_view text, std::size_t max_bytes) {
  std::string name;
  name.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsKept(c)) {
      if (c != '_' || name.empty() || name.back() != '_') name += c;
      ++i;
      continue;
    }
    // One '_' for a whole character, however many bytes it takes in UTF-8;
    // a byte that is no character at all counts as one.
    if (static_cast<unsigned char>(c) >= 0x80) {
      (void)NextCodePoint(text, i);
    } else {
      ++i;
    }
    if (name.empty() || name.back() != '_') name += '_';
  }
  Trim(name);
  // Every byte left is ASCII, so any cut is on a character boundary.
  if (name.size() > max_bytes) {
    name.resize(max_bytes);
    Trim(name);
  }
  if (name.empty()) return "unnamed";
  return name;
}

}  // namespace nivar
