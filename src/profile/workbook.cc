/*
 * Converts numbers to and from text, holds a finished sheet as rows of uneven length, and picks
 * the reader that fits a workbook. Open and OpenMemory differ in where the zip archive comes from;
 * both go through OpenArchive, which gives the archive away to the .ods or .xlsx reader. FromRows
 * trims trailing blanks from a sheet's rows, and Get makes up for them by answering with one
 * shared missing cell.
 */
#include "profile/workbook.h"

#include <charconv>
#include <cmath>

#include "profile/workbook_parts.h"

namespace nivar {

namespace {

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Lives as long as the program, so Get can return a reference even for a position that has no
// stored cell.
const Cell& MissingCell() {
  static const Cell missing;
  return missing;
}

}  // namespace

std::string NumberText(double value) {
  if (value == 0) return "0";  // also -0, which no one typed
  // Shortest round-trip text in plain decimal form: whole numbers come out
  // without a fraction, the largest and smallest doubles within ~330 chars.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use and accepts "inf" and "nan", so "12kg"
  // fails the end test and "inf" the finite one.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

Sheet Sheet::FromRows(std::vector<std::vector<Cell>> rows) {
  Sheet s;
  for (auto& row : rows) {
    while (!row.empty() && row.back().missing()) row.pop_back();
    // Measured after the trim, so blank trailing cells do not widen the sheet.
    if (row.size() > s.columns_) s.columns_ = row.size();
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  s.rows_ = std::move(rows);
  return s;
}

const Cell& Sheet::Get(std::size_t row, std::size_t column) const {
  // The row test comes first because the column test reads rows_[row].
  if (row >= rows_.size() || column >= rows_[row].size()) return MissingCell();
  return rows_[row][column];
}

std::optional<std::size_t> Sheet::FindColumn(std::string_view title) const {
  for (std::size_t c = 0; c < columns_; ++c) {
    const Cell& t = Get(0, c);
    if (t.is_text() && t.text == title) return c;
  }
  return std::nullopt;
}

std::string ExtensionOf(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
  // A name that starts with dots (".ods") has no extension.
  std::size_t start = 0;
  while (start < base.size() && base[start] == '.') ++start;
  const auto dot = base.rfind('.');
  // For "..a.ods" start is 2 and dot is 3, giving ".ods"; for ".ods" dot 0 lies before start 1,
  // giving "".
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(base.substr(dot));
}

WorkbookKind WorkbookKindOf(std::string_view path) {
  return ExtensionOf(path) == ".ods" ? WorkbookKind::kOds : WorkbookKind::kXlsx;
}

namespace {

std::unique_ptr<Workbook> OpenArchive(std::unique_ptr<ZipArchive> zip, WorkbookKind kind,
                                      std::string* err) {
  // OpenFile or OpenMemory has already reported the reason through `err`.
  if (!zip) return nullptr;
  return kind == WorkbookKind::kOds ? OpenOds(std::move(zip), err) : OpenXlsx(std::move(zip), err);
}

}  // namespace

std::unique_ptr<Workbook> Workbook::Open(const std::string& path, WorkbookKind kind,
                                         std::string* err) {
  return OpenArchive(ZipArchive::OpenFile(path, err), kind, err);
}

std::unique_ptr<Workbook> Workbook::OpenMemory(std::string bytes, WorkbookKind kind,
                                               std::string* err) {
  return OpenArchive(ZipArchive::OpenMemory(std::move(bytes), err), kind, err);
}

}  // namespace nivar
