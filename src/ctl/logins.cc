/*
 * Reads the logins file into entries and looks one up by address. ReadLoginsFile checks and loads
 * the file, ParseLogins cuts the text into lines, and FieldReader takes a line apart into fields.
 * Reading stops at the first problem, and the reason gains the line number and then the path on
 * its way up.
 */
#include "ctl/logins.h"

#include <cerrno>
#include <cstring>

#include "ctl/logins_privacy.h"
#include "protocol/path_text.h"
#include "record/capped_file.h"

namespace nivar::ctl {

namespace {

// The carriage return counts as a blank so that lines ending in CR LF read the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// Reads a line's fields one by one, knowing where the line ends.
class FieldReader {
 public:
  explicit FieldReader(std::string_view line) : line_(line) {}

  /// The next field; false at the end of the line, or with `err` set when
  /// the field is malformed.
  bool Next(std::string& field, std::string* err) {
    while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
    // err is left alone here, which is how the caller tells the line's end from a malformed field.
    if (pos_ >= line_.size()) return false;
    field.clear();
    if (line_[pos_] != '"') {
      while (pos_ < line_.size() && !IsBlank(line_[pos_])) field += line_[pos_++];
      return Bounded(field, err);
    }
    ++pos_;
    while (pos_ < line_.size() && line_[pos_] != '"') {
      char c = line_[pos_++];
      // A backslash takes the next character as it is, so \" does not close the field.
      if (c == '\\') {
        if (pos_ >= line_.size()) break;
        c = line_[pos_++];
      }
      field += c;
    }
    if (pos_ >= line_.size()) {
      *err = "a quoted field has no closing quote";
      return false;
    }
    ++pos_;  // the closing quote
    if (pos_ < line_.size() && !IsBlank(line_[pos_])) {
      *err = "a quoted field runs on after its closing quote";
      return false;
    }
    return Bounded(field, err);
  }

 private:
  static bool Bounded(const std::string& field, std::string* err) {
    if (field.size() <= kMaxLoginField) return true;
    *err = "a field is longer than " + std::to_string(kMaxLoginField) + " bytes";
    return false;
  }

  std::string_view line_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<LoginEntry>> ParseLogins(std::string_view text, std::string* err) {
  if (text.size() > kMaxLoginsBytes) {
    *err = "it is larger than " + std::to_string(kMaxLoginsBytes / 1024) + " KB";
    return std::nullopt;
  }
  std::vector<LoginEntry> entries;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;

    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;

    FieldReader reader(line);
    // Up to four fields are read though three are wanted, so that a fourth shows the line is too
    // long without reading on.
    std::vector<std::string> fields;
    std::string field, why;
    while (fields.size() < 4 && reader.Next(field, &why)) fields.push_back(field);
    if (why.empty() && fields.size() != 3)
      why = "it must hold an address, a plant name and a password";
    if (why.empty() && fields[0].empty()) why = "its address is empty";
    if (!why.empty()) {
      *err = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    entries.push_back({fields[0], {fields[1], fields[2]}});
  }
  return entries;
}

std::optional<Login> FindLogin(const std::vector<LoginEntry>& entries, std::string_view address) {
  const LoginEntry* fallback = nullptr;
  for (const LoginEntry& e : entries) {
    // The texts must be equal: an entry for a.b.c.d does not serve a.b.c.d:port.
    if (e.address == address) return e.login;
    // Kept and not returned at once, because an exact line further down still wins; the first `*`
    // line counts.
    if (e.address == "*" && !fallback) fallback = &e;
  }
  if (fallback) return fallback->login;
  return std::nullopt;
}

std::optional<std::vector<LoginEntry>> ReadLoginsFile(const std::string& path, std::string* err) {
  std::string text;
  std::string why;
  // Runs on the file already open, so the permissions checked are those of the file being read.
  const auto private_only = [&path](NativeFile file) { return NotPrivateReason(file, path); };
  if (ReadCappedFile(PathOf(path), kMaxLoginsBytes, &text, &why, /*no_follow=*/false,
                     private_only) == CappedRead::kMissing)
    why = std::strerror(ENOENT);
  if (!why.empty()) {
    *err = path + ": " + why;
    return std::nullopt;
  }
  auto entries = ParseLogins(text, &why);
  if (!entries) *err = path + ": " + why;
  return entries;
}

}  // namespace nivar::ctl
