#pragma once
/// Reading profile workbooks: one named sheet of an .xlsx (Office Open XML) or
/// .ods (OpenDocument) file as a row of column titles over rows of cells.
///
/// Workbooks come from installers' office suites and, sometimes, from
/// anywhere. Every reader path is bounded: each zip part has a cap on its
/// uncompressed size; a worksheet's XML is scanned and parsed one row at a
/// time, each row's tree capped, so a sheet never costs a whole-document tree;
/// a sheet has caps on its rows, columns, stored cells and text; and runs of
/// repeated empty cells (which OpenDocument writers emit by the million) are
/// counted, never stored. Anything beyond those limits, and anything broken,
/// ends with a one-line reason instead of a table.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivar {

/// One cell as the spreadsheet holds it: text, a number, or nothing.
struct Cell {
  enum class Kind : std::uint8_t { kMissing, kText, kNumber };

  Kind kind = Kind::kMissing;
  double number = 0;
  std::string text;

  static Cell Text(std::string t) {
    Cell c;
    c.kind = Kind::kText;
    c.text = std::move(t);
    return c;
  }
  static Cell Number(double v) {
    Cell c;
    c.kind = Kind::kNumber;
    c.number = v;
    return c;
  }

  bool missing() const { return kind == Kind::kMissing; }
  bool is_text() const { return kind == Kind::kText; }
  bool is_number() const { return kind == Kind::kNumber; }
};

/// How the reader hands out cells.
enum class CellMode {
  kAsStored,  // text stays text, numbers stay numbers
  kAllText,   // numbers become their decimal text (see NumberText)
};

/// The decimal text of a number: a whole number as its integer text (40001,
/// never 40001.0), any other number in the shortest plain decimal form that
/// reads back as the same value (10.05).
std::string NumberText(double value);

/// Reads a number as spreadsheets store it: decimal or exponent form, blanks
/// around it and a leading '+' allowed. Only finite values.
std::optional<double> ParseNumber(std::string_view text);

/// One sheet: the first row holds the column titles, every row below it is a
/// data row. Data rows run down to the last row that holds any cell; empty rows
/// above that stay in place as rows of missing cells, so a row's index is its
/// place in the sheet. Columns run up to the last one that holds any cell.
class Sheet {
 public:
  Sheet() = default;

  /// A sheet from its rows, titles first. The readers build sheets this way,
  /// and so can tests.
  static Sheet FromRows(std::vector<std::vector<Cell>> rows);

  std::size_t column_count() const { return columns_; }
  std::size_t row_count() const { return rows_.empty() ? 0 : rows_.size() - 1; }

  /// The title cell of `column`.
  const Cell& title(std::size_t column) const { return Get(0, column); }

  /// Data row `row` (0 is the row under the titles); missing outside the sheet.
  const Cell& at(std::size_t row, std::size_t column) const { return Get(row + 1, column); }

  /// The first column whose title is the text `title`, exactly.
  std::optional<std::size_t> FindColumn(std::string_view title) const;

 private:
  const Cell& Get(std::size_t row, std::size_t column) const;

  std::vector<std::vector<Cell>> rows_;  // titles at 0; each row ends at its last cell
  std::size_t columns_ = 0;
};

enum class WorkbookKind { kXlsx, kOds };

/// The extension of the last path component, dot included (".xlsx"), or "".
std::string ExtensionOf(std::string_view path);

/// OpenDocument for a path whose extension is exactly ".ods", .xlsx for
/// every other path.
WorkbookKind WorkbookKindOf(std::string_view path);

/// An opened workbook. It does not keep the sheets it hands out; it is used by
/// one thread at a time.
class Workbook {
 public:
  /// Opens the file at `path` as `kind`. nullptr and `*err` on failure.
  static std::unique_ptr<Workbook> Open(const std::string& path, WorkbookKind kind,
                                        std::string* err);

  /// The same from the bytes of a whole file.
  static std::unique_ptr<Workbook> OpenMemory(std::string bytes, WorkbookKind kind,
                                              std::string* err);

  virtual ~Workbook() = default;

  /// The sheet called `name`, exactly. nullopt and `*err` when there is no such
  /// sheet or it cannot be read.
  virtual std::optional<Sheet> ReadSheet(std::string_view name, CellMode mode,
                                         std::string* err) const = 0;

  /// Sheet names in workbook order.
  virtual std::vector<std::string> SheetNames() const = 0;
};

/// Limits of the readers, public so that tests can aim just past them.
struct WorkbookLimits {
  /// Uncompressed bytes of one zip part (content.xml, a worksheet, ...).
  static constexpr std::size_t kMaxPartBytes = std::size_t{32} << 20;
  /// Estimated bytes of the XML tree of one row, or of one small part (the
  /// workbook part, its relationships, the shared strings).
  static constexpr std::size_t kMaxTreeBytes = std::size_t{128} << 20;
  /// Spreadsheet limits of both formats.
  static constexpr std::size_t kMaxRows = std::size_t{1} << 20;
  static constexpr std::size_t kMaxColumns = std::size_t{1} << 14;
  /// Cells a sheet may store, counting the empty ones before a row's last cell.
  static constexpr std::size_t kMaxCells = std::size_t{1} << 20;
  /// Text bytes a sheet may store, every repeated or shared copy counted.
  static constexpr std::size_t kMaxSheetTextBytes = std::size_t{32} << 20;
  /// Text bytes of one cell.
  static constexpr std::size_t kMaxCellTextBytes = std::size_t{256} << 10;
};

}  // namespace nivar
