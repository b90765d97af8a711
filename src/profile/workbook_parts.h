#pragma once
/// Building blocks shared by the .xlsx and .ods readers: the zip archive with
/// capped part reads, the bounded XML parse, name matching that ignores
/// namespace prefixes, and the sheet builder that enforces the sheet limits.
/// Internal to src/profile.

#include <cstddef>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "profile/workbook.h"
#include "profile/xml_scanner.h"

struct zip;

namespace nivar {

/// A read-only zip archive, from a file or from memory.
class ZipArchive {
 public:
  static std::unique_ptr<ZipArchive> OpenFile(const std::string& path, std::string* err);
  static std::unique_ptr<ZipArchive> OpenMemory(std::string bytes, std::string* err);
  ~ZipArchive();

  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool Has(const std::string& name) const;

  /// The whole uncompressed part `name`. Fails on a missing part, on a part
  /// whose data goes past `limit` bytes (whatever its header claims) and on
  /// any read or checksum error.
  bool ReadPart(const std::string& name, std::size_t limit, std::string* out,
                std::string* err) const;

 private:
  ZipArchive() = default;

  std::string bytes_;  // the archive itself when opened from memory
  struct zip* zip_ = nullptr;
};

/// A parsed XML part. The document points into `text`, so both live together.
struct XmlPart {
  std::string text;
  pugi::xml_document doc;
};

/// Reads and parses part `name` under the part limits.
std::unique_ptr<XmlPart> ReadXmlPart(const ZipArchive& zip, const std::string& name,
                                     std::string* err);

/// Parses `text` (taking it over) under the tree limit. `what` names it in
/// errors.
std::unique_ptr<XmlPart> ParseXml(std::string text, std::string_view what, std::string* err);

/// Parses one element, the text of `element` (copied into `buffer`, which the
/// tree then points into), into `doc`, under the tree limit; `what` names the
/// part in errors. The readers call it once per row with the same buffer and
/// document, so a sheet never needs more than one row's tree.
bool ParseElement(std::string_view element, std::string& buffer, pugi::xml_document& doc,
                  std::string_view what, std::string* err);

/// After `scan` returned the start tag (kStart or kEmpty) of a row, parses
/// the whole row element into `doc` (see ParseElement) and leaves `scan` past
/// its end.
bool ParseRow(XmlScanner& scan, bool empty, std::string& buffer, pugi::xml_document& doc,
              std::string_view what, std::string* err);

/// Fails unless `text` is UTF-8 (with or without a byte-order mark): both
/// formats write UTF-8, and the readers scan the bytes themselves.
bool CheckUtf8(std::string_view text, std::string_view what, std::string* err);

/// The name without its namespace prefix ("table:table-row" -> "table-row").
std::string_view LocalName(std::string_view qualified);
inline std::string_view LocalName(const char* qualified) {
  return LocalName(std::string_view(qualified));
}

/// True when `node` is an element with local name `local`.
bool IsElement(const pugi::xml_node& node, std::string_view local);

/// The first child element with local name `local`.
pugi::xml_node ChildElement(const pugi::xml_node& node, std::string_view local);

/// The attribute called `qualified`; failing that, the first one with the same
/// local name whose prefix is not an extension namespace (OpenDocument writers
/// repeat some attributes under "calcext:" with other meanings).
pugi::xml_attribute FindAttribute(const pugi::xml_node& node, std::string_view qualified);

/// Accumulates the cells of one sheet under the sheet limits and in the
/// requested mode. Missing cells and empty texts are not stored.
class SheetBuilder {
 public:
  SheetBuilder(std::string_view sheet_name, CellMode mode);

  /// Places `cell` at (row, column), both counted from 0, the title row being
  /// row 0. Overwrites what was there.
  bool Put(std::size_t row, std::size_t column, Cell&& cell, std::string* err);

  /// Checks that a cell of `bytes` text bytes may be built at all, before the
  /// reader spends time assembling it.
  bool CheckCellText(std::size_t bytes, std::string* err) const;

  Sheet Finish();

  /// "sheet "Variable", cell B3" and "sheet "Variable"" for error texts.
  std::string Where(std::size_t row, std::size_t column) const;
  std::string Name() const { return "sheet \"" + name_ + "\""; }

 private:
  std::string name_;
  CellMode mode_;
  std::vector<std::vector<Cell>> rows_;
  std::size_t cells_ = 0;
  std::size_t text_bytes_ = 0;
  std::size_t width_hint_ = 0;
};

/// The column letters of a 0-based column (0 -> "A", 27 -> "AB").
std::string ColumnLetters(std::size_t column);

std::unique_ptr<Workbook> OpenXlsx(std::unique_ptr<ZipArchive> zip, std::string* err);
std::unique_ptr<Workbook> OpenOds(std::unique_ptr<ZipArchive> zip, std::string* err);

}  // namespace nivar
