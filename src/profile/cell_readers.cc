/*
 * Turns workbook cells into checked values, reporting unusable input as nullopt or nullptr instead
 * of a default number. A Device setting is found by DeviceValue and can then go through
 * WholeNumber, which hands text cells to ReadInteger. ReadInteger refuses "40001.0", so
 * StripWholeNumberTail has to run before it on such text.
 */
#include "profile/cell_readers.h"

#include <charconv>
#include <cmath>

#include "protocol/utf8.h"

namespace nivar {

namespace {

// Unlike std::isspace, this ignores the locale and accepts negative char values, as UTF-8 bytes
// may be.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::int64_t> ReadInteger(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // std::from_chars takes a minus sign itself, so without this digit check "--5" would read as 5.
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Refuses overflow as well as trailing characters, as in "12a".
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

std::optional<std::int64_t> ReadInteger(const CellText& s) {
  return s ? ReadInteger(*s) : std::nullopt;
}

std::optional<std::int64_t> WholeNumber(const Cell& c) {
  if (c.is_text()) return ReadInteger(std::string_view(c.text));
  if (!c.is_number()) return std::nullopt;
  const double t = std::trunc(c.number);
  constexpr double kLimit = 9.2e18;  // inside int64, far outside any word
  // Written as a negated range so that NaN fails too; casting a double outside int64 is undefined.
  if (!(t > -kLimit && t < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

void StripWholeNumberTail(CellText& cell) {
  constexpr std::string_view kTail = ".0";
  // Removes one tail at most, by shortening the view: "40001.0" becomes "40001", and the
  // characters viewed stay unchanged.
  if (cell && cell->ends_with(kTail)) cell->remove_suffix(kTail.size());
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsTrimmedSpace(std::int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::optional<std::vector<std::int32_t>> CodePoints(std::string_view s) {
  std::vector<std::int32_t> cps;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::int32_t cp = NextCodePoint(s, i);
    // One bad sequence discards the whole text, so callers never get a partial list.
    if (cp < 0) return std::nullopt;
    cps.push_back(cp);
  }
  return cps;
}

std::string Quoted(const CellText& s) {
  if (!s) return "missing";
  // Built in place: GCC 12 at -O3 takes `"\"" + std::string(...)` for an
  // overlapping copy and warns (-Wrestrict) where there is none.
  std::string out;
  out.reserve(s->size() + 2);
  out += '"';
  out += *s;
  out += '"';
  return out;
}

const Cell* DeviceValue(const Sheet& device, std::string_view description) {
  const auto desc = device.FindColumn("Description");
  const auto value = device.FindColumn("Value");
  if (!desc || !value) return nullptr;
  for (std::size_t r = 0; r < device.row_count(); ++r) {
    const Cell& d = device.at(r, *desc);
    // The first match ends the search even if its value is missing. The pointer leads into the
    // sheet, which must outlive it.
    if (d.is_text() && d.text == description) return &device.at(r, *value);
  }
  return nullptr;
}

}  // namespace nivar
